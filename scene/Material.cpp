/*
 * Stores a material's parameters and keywords, looks parameters up by name and moves the whole
 * asset through a stream. Both lists travel as a count followed by their elements, and deserialize
 * must read them in the order serialize writes them. Lookup is a linear search, which addParam
 * also uses to keep names unique.
 */
#include "scene/Material.h"

#include "meshutil/kernels/Kernels.h"
#include "scene/Serialization.h"

#include <cstring>
#include <utility>

namespace ms {

Material::Material() = default;
Material::~Material() = default;

int Material::getAssetType() const { return int(AssetType::Material); }

void Material::serialize(std::ostream& os) const
{
    Asset::serialize(os);
    writeValue(os, number);
    writeString(os, label);
    writeValue(os, static_cast<uint32_t>(params.size()));
    for (const auto& p : params)
        p.serialize(os);
    writeValue(os, static_cast<uint32_t>(keywords.size()));
    for (const auto& k : keywords) {
        writeString(os, k.name);
        writeBool(os, k.value);
    }
}

void Material::deserialize(std::istream& is)
{
    Asset::deserialize(is);
    readValue(is, number);
    readString(is, label);
    uint32_t n = 0;
    readValue(is, n);
    // Smallest parameter: empty name, type, empty payload.
    readList(is, params, n, 12, [&is](Variant& p) { p.deserialize(is); });
    uint32_t m = 0;
    readValue(is, m);
    // Smallest keyword: empty name and the boolean word.
    readList(is, keywords, m, 8, [&is](MaterialKeyword& k) {
        readString(is, k.name);
        readBool(is, k.value);
    });
}

void Material::clear()
{
    Asset::clear();
    number = 0;
    label.clear();
    params.clear();
    keywords.clear();
}

uint64_t Material::hash() const { return checksum(); }

// A plain sum, so the order of parameters and keywords has no effect; keywords on, off, on add 2.
uint64_t Material::checksum() const
{
    uint64_t r = Asset::checksum();
    r += static_cast<uint32_t>(number);
    r += mu::sumInt32(label.data(), label.size());
    for (const auto& p : params)
        r += mu::sumInt32(p.data.cdata(), p.data.size());
    for (const auto& k : keywords)
        r += k.value ? 1 : 0;
    return r;
}

// Replacing keeps the parameter at its index. Appending may move the vector's storage, which
// invalidates pointers obtained earlier from findParam or getParam.
void Material::addParam(Variant&& param)
{
    if (Variant* e = findParam(param.name.c_str())) {
        e->type = param.type;
        std::swap(e->data, param.data);
        return;
    }
    params.push_back(std::move(param));
}

const Variant* Material::findParam(const char* param_name) const
{
    // strlen needs a non-null, terminated name. Comparing lengths first keeps memcmp inside both
    // strings and stops "Color" from matching "Color2".
    const size_t len = std::strlen(param_name);
    for (const auto& p : params)
        if (p.name.size() == len && std::memcmp(p.name.data(), param_name, len) == 0)
            return &p;
    return nullptr;
}

Variant* Material::findParam(const char* param_name)
{
    // Casting const away is valid because this overload runs only on a non-const material.
    return const_cast<Variant*>(std::as_const(*this).findParam(param_name));
}

int Material::getParamCount() const { return int(params.size()); }
// The index must lie in 0 to getParamCount() - 1; a negative one turns into a huge size_t.
Variant* Material::getParam(int index) { return &params[size_t(index)]; }
const Variant* Material::getParam(int index) const { return &params[size_t(index)]; }

} // namespace ms
