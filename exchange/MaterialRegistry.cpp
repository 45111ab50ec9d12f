/*
 * Keeps one record for each asset id in an ordered map and works out from checksums what a sender
 * still has to transmit. Writers go through add, which raises the dirty flag when content changes.
 * A sender collects the dirty records, transmits them without holding the lock, then hands the
 * same list back to clearDirtyFlags. One mutex guards the map and the deletion queue.
 */
#include "exchange/MaterialRegistry.h"

#include <algorithm>

namespace ms {

MaterialRegistry::Record& MaterialRegistry::getRecord(int32_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return lookUp(id);
}

// Expects the caller to hold m_mutex. The mutex is not recursive, so getRecord and add both lock
// first and share this helper instead of calling each other.
MaterialRegistry::Record& MaterialRegistry::lookUp(int32_t id)
{
    auto queued = std::find_if(m_deleted.begin(), m_deleted.end(),
                               [id](const Identifier& identifier) { return identifier.id == id; });
    if (queued != m_deleted.end())
        m_deleted.erase(queued);
    // try_emplace leaves an existing record as it is, and map nodes do not move on later
    // insertions, which keeps references that were handed out valid.
    return m_records.try_emplace(id).first->second;
}

bool MaterialRegistry::add(std::shared_ptr<Asset> asset)
{
    if (!asset)
        return false;
    // The checksum walks the asset's data; it is taken before the lock so that collectors wait
    // only for the map update.
    uint64_t checksum = asset->checksum();
    std::lock_guard<std::mutex> lock(m_mutex);
    Record& record = lookUp(asset->id);
    // The pointer is replaced even when the checksum is equal, so find returns the newest object.
    // The id was read above, before this move empties the argument.
    record.asset = std::move(asset);
    record.touched = true;
    // An equal checksum leaves dirty as it was: a record still waiting to be sent stays dirty when
    // the same content is added again.
    if (checksum != record.checksum) {
        record.checksum = checksum;
        record.dirty = true;
    }
    return true;
}

std::shared_ptr<Asset> MaterialRegistry::find(int32_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_records.find(id);
    return found != m_records.end() ? found->second.asset : nullptr;
}

bool MaterialRegistry::markDirty(int32_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_records.find(id);
    if (found == m_records.end() || found->second.dirty)
        return false;
    found->second.dirty = true;
    return true;
}

std::vector<std::shared_ptr<Asset>> MaterialRegistry::getDirtyAssets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<Asset>> result;
    for (const auto& [id, record] : m_records) {
        // A record that only a lookup created may be marked dirty but holds nothing to send.
        if (record.dirty && record.asset)
            result.push_back(record.asset);
    }
    return result;
}

std::vector<DirtyAsset> MaterialRegistry::getDirtyAssetsWithChecksums() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<DirtyAsset> result;
    for (const auto& [id, record] : m_records) {
        if (record.dirty && record.asset)
            result.push_back(DirtyAsset{id, record.checksum, record.asset});
    }
    return result;
}

std::vector<Identifier> MaterialRegistry::getDeleted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deleted;
}

void MaterialRegistry::clearDirtyFlags()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_records) {
        entry.second.dirty = false;
        entry.second.touched = false;
    }
    m_deleted.clear();
}

// Example: id 5 is collected with checksum 10 and add stores checksum 11 during the send. The
// values differ here, so id 5 stays dirty and the next collection carries the new content.
void MaterialRegistry::clearDirtyFlags(const std::vector<DirtyAsset>& sent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const DirtyAsset& carried : sent) {
        auto found = m_records.find(carried.id);
        if (found == m_records.end() || found->second.checksum != carried.checksum)
            continue;
        found->second.dirty = false;
        found->second.touched = false;
    }
    m_deleted.clear();
}

void MaterialRegistry::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
    m_deleted.clear();
}

} // namespace ms
