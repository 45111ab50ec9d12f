#pragma once
// Material asset (type code 4): an open list of named, typed parameters and a list of named
// on/off keywords.
#include "scene/Asset.h"
#include "scene/Variant.h"

#include <vector>

namespace ms {

struct MaterialKeyword {
    std::string name;
    bool value = false;
};

class Material : public Asset {
public:
    // Carried with the material; nothing in the system gives them a meaning.
    int32_t number = 0;
    std::string label;
    // In insertion order; names are unique when built through addParam, as received otherwise.
    std::vector<Variant> params;
    std::vector<MaterialKeyword> keywords;

    Material();
    ~Material() override;
    int getAssetType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void clear() override;
    // Equal to the checksum.
    uint64_t hash() const override;
    // number, the word sum of label and of every parameter payload, and each keyword's value.
    // Names and type codes take no part.
    uint64_t checksum() const override;

    // A parameter of the same name takes over the argument's type and payload in its place (the
    // argument is left holding the former payload); otherwise the argument is appended.
    void addParam(Variant&& param);
    // The first parameter whose name has exactly the bytes of `name`, or null.
    Variant* findParam(const char* param_name);
    const Variant* findParam(const char* param_name) const;
    int getParamCount() const;
    // The index is not checked.
    Variant* getParam(int index);
    const Variant* getParam(int index) const;
};

} // namespace ms
