#pragma once
// The converted materials (and other assets) by asset id, and which of them changed since the
// last successful send.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "scene/Asset.h"
#include "scene/Identifier.h"

namespace ms {

struct MaterialRegistryRecord {
    std::shared_ptr<Asset> asset; // the asset last added for the id
    uint64_t checksum = 0;        // Asset::checksum at the last change
    bool dirty = false;           // to be sent
    bool touched = false;         // added since the last clearDirtyFlags
};

// One dirty asset as a send carried it: the checksum lets clearDirtyFlags(sent) tell whether the
// record changed again while the send was under way.
struct DirtyAsset {
    int32_t id = 0;
    uint64_t checksum = 0;
    std::shared_ptr<Asset> asset;
};

// Every operation takes the registry's mutex, so a main-thread hook may add while the sender
// collects. Records are never erased except by clear.
class MaterialRegistry {
public:
    using Record = MaterialRegistryRecord;

    // Returns the id's record, created empty when missing, and takes the first queued deletion of
    // the id back. The reference stays valid until clear; reading or writing the record through
    // it is not guarded by the registry's mutex.
    Record& getRecord(int32_t id);

    // Stores the asset under its id and flags it dirty when its checksum changed since the last
    // change (so a new id starts dirty unless its checksum is 0). Returns false, changing nothing,
    // for an empty pointer.
    bool add(std::shared_ptr<Asset> asset);

    // The asset stored for the id; empty when the id has no record or only a lookup created it.
    std::shared_ptr<Asset> find(int32_t id) const;

    // Flags a clean record dirty and returns true; returns false for an unknown id (creating
    // nothing) and for a record that is already dirty.
    bool markDirty(int32_t id);

    // The dirty assets in ascending id order. A record that only a lookup created holds no asset
    // and is left out even when marked dirty.
    std::vector<std::shared_ptr<Asset>> getDirtyAssets() const;
    // The same, each with its id and the checksum it was flagged with, for clearDirtyFlags(sent).
    std::vector<DirtyAsset> getDirtyAssetsWithChecksums() const;

    // A copy of the identifiers queued as deleted.
    std::vector<Identifier> getDeleted() const;

    // Lowers the dirty and touched flags of every record and empties the deleted list.
    void clearDirtyFlags();
    // Lowers the flags only of the records that a send carried and that still have the checksum
    // they were sent with; a record added with other content since stays dirty. Empties the
    // deleted list like clearDirtyFlags().
    void clearDirtyFlags(const std::vector<DirtyAsset>& sent);

    // Erases every record and empties the deleted list.
    void clear();

private:
    Record& lookUp(int32_t id);

    mutable std::mutex m_mutex;
    std::map<int32_t, Record> m_records;
    std::vector<Identifier> m_deleted; // nothing appends to it; getRecord takes entries back out
};

} // namespace ms
