#pragma once
// Assets: the shared resources of a scene (raw files, animation clips, textures, materials,
// audio). Each is held through std::shared_ptr<Asset> whose deleter clears it and returns it to
// the pool of its concrete class.
#include "meshutil/RawVector.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace ms {

class Asset;
using AssetPtr = std::shared_ptr<Asset>;

enum class AssetType : int32_t {
    File = 1,
    AnimationClip = 2,
    Texture = 3,
    Material = 4,
    Audio = 5,
};

class Asset {
public:
    std::string name;
    int32_t id = -1;

    virtual ~Asset();
    virtual int getAssetType() const = 0;
    // Writes the whole asset, type code first.
    virtual void serialize(std::ostream& os) const;
    // Reads everything after the type code.
    virtual void deserialize(std::istream& is);
    // Reset for reuse by the pool: empty name, id -1.
    virtual void clear();
    // Cheap change marker (0 for the base).
    virtual uint64_t hash() const;
    virtual uint64_t checksum() const;

    // Reads one asset: codes 1 to 5 give a pooled object of that class. Any other code, or a stream
    // that ends before the code, throws std::runtime_error("Asset::create() failed") without
    // touching a pool or reading further.
    static AssetPtr create(std::istream& is);
};

class FileAsset : public Asset {
public:
    mu::RawVector<char> data;

    ~FileAsset() override;
    int getAssetType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void clear() override;
    // The last 8 bytes of data as a little-endian uint64; 0 for fewer than 8 bytes.
    uint64_t hash() const override;
    uint64_t checksum() const override;
};

class Texture : public Asset {
public:
    // Four values that travel with the texture; kept, written, read and checksummed only.
    int32_t words[4] = {0, 0, 0, 0};
    mu::RawVector<char> data;

    ~Texture() override;
    int getAssetType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void clear() override;
    uint64_t hash() const override;
    uint64_t checksum() const override;
};

class Audio : public Asset {
public:
    // Three values that travel with the clip, treated like the texture words.
    int32_t words[3] = {0, 0, 0};
    mu::RawVector<char> data;

    ~Audio() override;
    int getAssetType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void clear() override;
    uint64_t hash() const override;
    uint64_t checksum() const override;
};

namespace detail {
// The last 8 bytes of a byte array as a little-endian uint64; 0 for fewer than 8 bytes.
uint64_t tailWord(const void* data, uint64_t size);
} // namespace detail

} // namespace ms
