// Built through mf_sketchup_level(... su2021): the header must be at the 2021 level whatever
// MESHFERRY_SDK says.
#include "platform/sketchup/SUApi.h"

#if MESHFERRY_SDK_LEVEL != MF_SDK_LEVEL_SU2021 || MESHFERRY_SDK_RUBY != 27
#error "mf_sketchup_level did not select the 2021 level"
#endif
#if SU_HAS_ENTITIES_PARENT || SU_HAS_PBR_MATERIALS || !SU_HAS_LAYER_FOLDERS || !SU_HAS_ACTIVE_PATH
#error "the 2021 level declares the wrong functions"
#endif

void* fixedLevelProbe() { return (void*)&SULayerFolderGetVisibility; }
