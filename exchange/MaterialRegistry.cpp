#include "exchange/MaterialRegistry.h"

#include <algorithm>

namespace ms {

MaterialRegistry::Record& MaterialRegistry::getRecord(int32_t id)
{
    std::lock_guard<std::mutex> lock(mutex);
    return lookUp(id);
}

MaterialRegistry::Record& MaterialRegistry::lookUp(int32_t id)
{
    auto queued = std::find_if(deleted.begin(), deleted.end(),
                               [id](const Identifier& identifier) { return identifier.id == id; });
    if (queued != deleted.end())
        deleted.erase(queued);
    return records.try_emplace(id).first->second;
}

bool MaterialRegistry::add(std::shared_ptr<Asset> asset)
{
    if (!asset)
        return false;
    // The checksum walks the asset's data; it is taken before the lock so that collectors wait
    // only for the map update.
    uint64_t checksum = asset->checksum();
    std::lock_guard<std::mutex> lock(mutex);
    Record& record = lookUp(asset->id);
    record.asset = std::move(asset);
    record.touched = true;
    if (checksum != record.checksum) {
        record.checksum = checksum;
        record.dirty = true;
    }
    return true;
}

std::shared_ptr<Asset> MaterialRegistry::find(int32_t id) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = records.find(id);
    return found != records.end() ? found->second.asset : nullptr;
}

bool MaterialRegistry::markDirty(int32_t id)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = records.find(id);
    if (found == records.end() || found->second.dirty)
        return false;
    found->second.dirty = true;
    return true;
}

std::vector<std::shared_ptr<Asset>> MaterialRegistry::getDirtyAssets() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::shared_ptr<Asset>> result;
    for (const auto& [id, record] : records) {
        // A record that only a lookup created may be marked dirty but holds nothing to send.
        if (record.dirty && record.asset)
            result.push_back(record.asset);
    }
    return result;
}

std::vector<DirtyAsset> MaterialRegistry::getDirtyAssetsWithChecksums() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<DirtyAsset> result;
    for (const auto& [id, record] : records) {
        if (record.dirty && record.asset)
            result.push_back(DirtyAsset{id, record.checksum, record.asset});
    }
    return result;
}

std::vector<Identifier> MaterialRegistry::getDeleted() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return deleted;
}

void MaterialRegistry::clearDirtyFlags()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : records) {
        entry.second.dirty = false;
        entry.second.touched = false;
    }
    deleted.clear();
}

void MaterialRegistry::clearDirtyFlags(const std::vector<DirtyAsset>& sent)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const DirtyAsset& carried : sent) {
        auto found = records.find(carried.id);
        if (found == records.end() || found->second.checksum != carried.checksum)
            continue;
        found->second.dirty = false;
        found->second.touched = false;
    }
    deleted.clear();
}

void MaterialRegistry::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    records.clear();
    deleted.clear();
}

} // namespace ms
