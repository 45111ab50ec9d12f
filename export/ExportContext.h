#pragma once
// The data of one export run: the exported model and what its readers see of the export, the part
// map (which part every instance path belongs to), the builder that makes it, and the parts table.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "export/InsertionOrderedMap.h"
#include "platform/sketchup/SUApi.h"
#include "sketchup/CurrentModel.h"

// The instance chain of a part: instances, groups and images, outermost first; the empty chain is
// the model root. Its leading field is that of InstancePathInfo.
struct MyInstancePath {
    std::vector<SUEntityRef> instances;
};

// Instance path text -> chain of the part that the path belongs to ("/0" -> the empty chain).
using PartMap = std::unordered_map<std::string, MyInstancePath>;

// One part of the export (export/PartContext.h).
class PartContext;
using PartContextPtr = std::shared_ptr<PartContext>;

class ExportContext {
public:
    ExportContext() = default;
    ExportContext(const ExportContext&) = delete;
    ExportContext& operator=(const ExportContext&) = delete;

    SUModelRef model{}; // the exported model, which every part converts
    ExportScope scope;  // the run's values, handed to every part created
    PartMap part_map;
    std::function<PartMap()> part_map_builder; // empty until the export chooses one

    // The parts table, keyed by path key, in creation order. Safe from any thread.

    // The part under path_key, or an empty pointer.
    PartContextPtr FindPart(const std::string& path_key) const;
    // The part under path_key. When there is none, create() makes it while the table is locked, so
    // two threads never create one key twice; it may read the table (the lock is recursive) but
    // must not add parts. Its part is entered last; an empty result is not entered.
    template <class Create>
    PartContextPtr FindOrAddPart(const std::string& path_key, Create&& create)
    {
        std::lock_guard<std::recursive_mutex> guard(m_parts_lock);
        if (const PartContextPtr* found = m_parts.find(path_key))
            return *found;
        PartContextPtr part = std::forward<Create>(create)();
        if (part)
            m_parts[path_key] = part;
        return part;
    }
    // A copy of the table's parts in creation order.
    std::vector<PartContextPtr> Parts() const;
    std::size_t PartCount() const;
    void ClearParts();

private:
    mutable std::recursive_mutex m_parts_lock;
    InsertionOrderedMap<PartContextPtr> m_parts; // guarded by m_parts_lock
};
