// The export methods of MeshConverter: thin entries into the export's pipeline. None of them
// creates the live-sync context.
#include "export/ExportPipeline.h"
#include "sync/ruby/MeshConverter.h"

bool MeshConverter::export_vxa(const SuCacheSettings& settings)
{
    return ExportActiveModel(GetExportProgress(), settings);
}

bool MeshConverter::export_vxa(std::string skp_file_path_u8, const SuCacheSettings& cache_settings)
{
    return ExportModelFile(GetExportProgress(), skp_file_path_u8, cache_settings);
}

bool MeshConverter::async_export_vxa(const SuCacheSettings& settings)
{
    return StartActiveModelExport(GetExportProgress(), settings);
}

ExportProgress MeshConverter::get_export_progress() { return GetExportProgress().snapshot(); }
