/*
 * Reads and writes the shared resources of a scene and computes their change markers. create takes
 * the type code off the stream, picks the class and lets a pooled object read the rest, whereas
 * serialize writes that code itself. The derived serialize and deserialize run the Asset part
 * first and then their own words and bytes, which keeps the reading order equal to the writing
 * order.
 */
#include "scene/Asset.h"

#include "meshutil/kernels/Kernels.h"
#include "scene/AnimationClip.h"
#include "scene/Material.h"
#include "scene/Pool.h"
#include "scene/Serialization.h"

#include <cstring>
#include <stdexcept>

namespace ms {

uint64_t detail::tailWord(const void* data, uint64_t size)
{
    // Needed before the subtraction below: size is unsigned, so size - 8 would wrap. For 10 bytes
    // the word covers offsets 2 to 9.
    if (size < 8)
        return 0;
    uint64_t r;
    std::memcpy(&r, static_cast<const char*>(data) + size - 8, 8);
    return r;
}

namespace {

void emptyData(mu::RawVector<char>& data)
{
    // clear alone sets the size to 0 but keeps the storage, which would stay with the asset while
    // it waits in the pool.
    data.clear();
    data.shrinkToFit();
}

uint64_t dataSum(const mu::RawVector<char>& data) { return mu::sumInt32(data.cdata(), data.size()); }

template <class T>
AssetPtr readPooled(std::istream& is)
{
    std::shared_ptr<T> r = makePooled<T>();
    r->deserialize(is);
    return r;
}

} // namespace

Asset::~Asset() = default;

void Asset::serialize(std::ostream& os) const
{
    // The virtual call gives the code of the concrete class, which create later uses to choose
    // what to build.
    writeValue(os, static_cast<int32_t>(getAssetType()));
    writeString(os, name);
    writeValue(os, id);
}

void Asset::deserialize(std::istream& is)
{
    // The stream must already stand past the type code; create has consumed it.
    readString(is, name);
    readValue(is, id);
}

void Asset::clear()
{
    name.clear();
    id = -1;
}

uint64_t Asset::hash() const { return 0; }
uint64_t Asset::checksum() const { return 0; }

AssetPtr Asset::create(std::istream& is)
{
    int32_t type = 0;
    readValue(is, type);
    // A code that could not be read is as unknown as a wrong one.
    if (!is)
        type = 0;
    switch (type) {
    case int32_t(AssetType::File): return readPooled<FileAsset>(is);
    case int32_t(AssetType::AnimationClip): return readPooled<AnimationClip>(is);
    case int32_t(AssetType::Texture): return readPooled<Texture>(is);
    case int32_t(AssetType::Material): return readPooled<Material>(is);
    case int32_t(AssetType::Audio): return readPooled<Audio>(is);
    default: throw std::runtime_error("Asset::create() failed");
    }
}

FileAsset::~FileAsset() = default;
int FileAsset::getAssetType() const { return int(AssetType::File); }

void FileAsset::serialize(std::ostream& os) const
{
    Asset::serialize(os);
    writeBytes(os, data);
}

void FileAsset::deserialize(std::istream& is)
{
    Asset::deserialize(is);
    readBytes(is, data);
}

void FileAsset::clear()
{
    Asset::clear();
    emptyData(data);
}

uint64_t FileAsset::hash() const { return detail::tailWord(data.cdata(), data.size()); }
uint64_t FileAsset::checksum() const { return dataSum(data); }

Texture::~Texture() = default;
int Texture::getAssetType() const { return int(AssetType::Texture); }

void Texture::serialize(std::ostream& os) const
{
    Asset::serialize(os);
    writeValue(os, words);
    writeBytes(os, data);
}

void Texture::deserialize(std::istream& is)
{
    Asset::deserialize(is);
    // Takes in word by word the array that serialize hands over in one call.
    for (auto& w : words)
        readValue(is, w);
    readBytes(is, data);
}

void Texture::clear()
{
    Asset::clear();
    std::memset(words, 0, sizeof(words));
    emptyData(data);
}

uint64_t Texture::hash() const { return detail::tailWord(data.cdata(), data.size()); }

uint64_t Texture::checksum() const
{
    uint64_t r = 0;
    // Zero-extended, so a word of -1 adds 4294967295 instead of lowering the sum by 1.
    for (int32_t w : words)
        r += static_cast<uint32_t>(w);
    return r + dataSum(data);
}

Audio::~Audio() = default;
int Audio::getAssetType() const { return int(AssetType::Audio); }

void Audio::serialize(std::ostream& os) const
{
    Asset::serialize(os);
    writeValue(os, words);
    writeBytes(os, data);
}

void Audio::deserialize(std::istream& is)
{
    Asset::deserialize(is);
    for (auto& w : words)
        readValue(is, w);
    readBytes(is, data);
}

void Audio::clear()
{
    Asset::clear();
    std::memset(words, 0, sizeof(words));
    emptyData(data);
}

uint64_t Audio::hash() const { return detail::tailWord(data.cdata(), data.size()); }

// Covers the three words and the data; name and id take no part, so renaming leaves the sum
// unchanged.
uint64_t Audio::checksum() const
{
    uint64_t r = 0;
    for (int32_t w : words)
        r += static_cast<uint32_t>(w);
    return r + dataSum(data);
}

} // namespace ms
