#pragma once
// The owner of a conversion: the live sync's context or an export part. Its mesh manager reads
// the owner's model (never the process-wide CurrentModel, which names the active model while an
// export may read a file) and asks it for the entity paths of a definition's instances.
#include "platform/sketchup/SUApi.h"
#include "sketchup/CurrentModel.h"

#include <functional>
#include <string>
#include <vector>

class msContextBase {
public:
    virtual ~msContextBase() = default;

    // The entity paths of every instance of the definition, as the owner converted them last.
    // Any thread; called while the mesh manager holds a definition record's lock.
    virtual std::vector<std::string> GetInstancePaths(SUComponentDefinitionRef definition) = 0;

    // A callable that runs `task`: here and again while the model's operation changed under it
    // (`run_here`), or on the main thread, returning once it has run.
    virtual std::function<void()> WrapOperationTask(std::function<void()> task, bool run_here) = 0;

    // What the owner's readers see of an export; none (the live sync) by default.
    virtual const ExportScope* GetExportScope() const { return nullptr; }

    // The model this owner converts; null until one is announced.
    SUModelRef model{};
};
