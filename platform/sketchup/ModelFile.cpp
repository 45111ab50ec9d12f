// Model files: the JSON format of platform/sketchup/README.md, read into a Model through the
// builder, and SUModelCreateFromFile over it.
#include "platform/sketchup/ModelFile.h"

#include "platform/os/DebugOutput.h"
#include "platform/sketchup/ModelData.h"

#include <Poco/JSON/JSONException.h>
#include <Poco/JSON/Parser.h>
#include <png.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

namespace su {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

constexpr const char* formatName = "meshferry-sketchup-model";
constexpr int formatVersion = 1;

// A fault in the document; the text begins with the place it was found.
struct Fault {
    std::string text;
};

// One JSON object being read: knows where it sits in the document and rejects fields that
// nothing asked for, so that a misspelt field is an error instead of a silent default.
class Node {
public:
    Node(Object::Ptr object, std::string where) : object_(std::move(object)), where_(std::move(where)) {}

    const std::string& where() const { return where_; }
    [[noreturn]] void fail(const std::string& text) const { throw Fault{where_ + ": " + text}; }

    bool has(const std::string& key)
    {
        seen_.insert(key);
        return object_->has(key) && !object_->isNull(key);
    }
    Var get(const std::string& key)
    {
        if (!has(key))
            fail("missing \"" + key + "\"");
        return object_->get(key);
    }
    std::string field(const std::string& key) const { return where_ + "." + key; }

    // Every field of the object must have been asked for.
    void finish() const
    {
        for (const auto& [key, value] : *object_)
            if (!seen_.count(key))
                fail("unknown field \"" + key + "\"");
    }

    std::string string(const std::string& key) { return asString(get(key), field(key)); }
    std::string string(const std::string& key, const std::string& fallback)
    {
        return has(key) ? string(key) : fallback;
    }
    double number(const std::string& key) { return asNumber(get(key), field(key)); }
    double number(const std::string& key, double fallback) { return has(key) ? number(key) : fallback; }
    bool boolean(const std::string& key, bool fallback)
    {
        if (!has(key))
            return fallback;
        Var v = object_->get(key);
        if (!v.isBoolean())
            throw Fault{field(key) + ": expected true or false"};
        return v.extract<bool>();
    }
    int64_t integer(const std::string& key, int64_t low, int64_t high)
    {
        return asInteger(get(key), field(key), low, high);
    }
    Array::Ptr array(const std::string& key) { return asArray(get(key), field(key)); }
    Node object(const std::string& key) { return asObject(get(key), field(key)); }

    static std::string asString(const Var& v, const std::string& where)
    {
        if (!v.isString())
            throw Fault{where + ": expected a string"};
        return v.extract<std::string>();
    }
    static double asNumber(const Var& v, const std::string& where)
    {
        if (v.isBoolean() || !v.isNumeric())
            throw Fault{where + ": expected a number"};
        double d = v.convert<double>();
        if (!std::isfinite(d))
            throw Fault{where + ": expected a finite number"};
        return d;
    }
    static int64_t asInteger(const Var& v, const std::string& where, int64_t low, int64_t high)
    {
        if (v.isBoolean() || !v.isInteger())
            throw Fault{where + ": expected an integer"};
        // Values beyond int64 arrive as unsigned.
        if (v.type() == typeid(uint64_t) && v.extract<uint64_t>() > uint64_t(high))
            throw Fault{where + ": out of range"};
        int64_t i = v.convert<int64_t>();
        if (i < low || i > high)
            throw Fault{where + ": " + std::to_string(i) + " is out of range (" +
                        std::to_string(low) + " to " + std::to_string(high) + ")"};
        return i;
    }
    static Array::Ptr asArray(const Var& v, const std::string& where)
    {
        if (v.type() != typeid(Array::Ptr))
            throw Fault{where + ": expected an array"};
        return v.extract<Array::Ptr>();
    }
    static Node asObject(const Var& v, const std::string& where)
    {
        if (v.type() != typeid(Object::Ptr))
            throw Fault{where + ": expected an object"};
        return Node(v.extract<Object::Ptr>(), where);
    }

private:
    Object::Ptr object_;
    std::string where_;
    std::set<std::string> seen_;
};

std::string at(const std::string& where, size_t index)
{
    return where + "[" + std::to_string(index) + "]";
}

std::vector<double> numbers(const Array::Ptr& array, const std::string& where)
{
    std::vector<double> values;
    for (size_t i = 0; i < array->size(); ++i)
        values.push_back(Node::asNumber(array->get(unsigned(i)), at(where, i)));
    return values;
}

std::vector<double> numbers(Node& node, const std::string& key, size_t low, size_t high)
{
    std::vector<double> values = numbers(node.array(key), node.field(key));
    if (values.size() < low || values.size() > high)
        throw Fault{node.field(key) + ": expected " +
                    (low == high ? std::to_string(low)
                                 : std::to_string(low) + " to " + std::to_string(high)) +
                    " numbers"};
    return values;
}

SUPoint3D point(const Var& v, const std::string& where)
{
    std::vector<double> p = numbers(Node::asArray(v, where), where);
    if (p.size() != 3)
        throw Fault{where + ": expected a point [x, y, z]"};
    return {p[0], p[1], p[2]};
}

std::vector<SUPoint3D> loop(const Var& v, const std::string& where)
{
    Array::Ptr array = Node::asArray(v, where);
    std::vector<SUPoint3D> points;
    for (size_t i = 0; i < array->size(); ++i)
        points.push_back(point(array->get(unsigned(i)), at(where, i)));
    if (points.size() < 3)
        throw Fault{where + ": a loop needs at least three points"};
    return points;
}

SUTransformation transform(const Var& v, const std::string& where)
{
    if (v.type() == typeid(Array::Ptr)) {
        std::vector<double> values = numbers(v.extract<Array::Ptr>(), where);
        if (values.size() != 16)
            throw Fault{where + ": expected 16 numbers"};
        SUTransformation t{};
        std::copy(values.begin(), values.end(), t.values);
        return t;
    }
    Node node = Node::asObject(v, where);
    SUTransformation t = identity();
    if (node.has("translation")) {
        std::vector<double> p = numbers(node, "translation", 3, 3);
        t = translation(p[0], p[1], p[2]);
    }
    if (node.has("rotation")) {
        Node r = node.object("rotation");
        std::vector<double> axis = numbers(r, "axis", 3, 3);
        double degrees = r.number("degrees");
        r.finish();
        if (axis[0] == 0 && axis[1] == 0 && axis[2] == 0)
            r.fail("the rotation axis is zero");
        t = multiply(t, rotation({axis[0], axis[1], axis[2]}, degrees * M_PI / 180.0));
    }
    if (node.has("scale")) {
        Var s = node.get("scale");
        std::vector<double> k;
        if (s.type() == typeid(Array::Ptr))
            k = numbers(node, "scale", 3, 3);
        else
            k.assign(3, Node::asNumber(s, node.field("scale")));
        t = multiply(t, scaling(k[0], k[1], k[2]));
    }
    node.finish();
    return t;
}

SUColor color(Node& node, const std::string& key, SUColor fallback)
{
    if (!node.has(key))
        return fallback;
    Array::Ptr array = node.array(key);
    if (array->size() != 3 && array->size() != 4)
        throw Fault{node.field(key) + ": expected [r, g, b] or [r, g, b, a]"};
    uint8_t c[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < array->size(); ++i)
        c[i] = uint8_t(Node::asInteger(array->get(unsigned(i)), at(node.field(key), i), 0, 255));
    return {c[0], c[1], c[2], c[3]};
}

// Reads the document into a model through the builder.
class Loader {
public:
    Loader(Model model, std::filesystem::path folder) : model_(model), folder_(std::move(folder)) {}

    // Every explicit id of the document, so that ids generated for objects read earlier never
    // take one that a later object names.
    void reserve(const Var& v)
    {
        if (v.type() == typeid(Array::Ptr)) {
            for (const Var& item : *v.extract<Array::Ptr>())
                reserve(item);
        } else if (v.type() == typeid(Object::Ptr)) {
            for (const auto& [key, value] : *v.extract<Object::Ptr>()) {
                if (value.isInteger() && !value.isBoolean() && (key == "id" || key == "persistent_id")) {
                    try {
                        (key == "id" ? reservedIds_ : reservedPersistentIds_).insert(value.convert<int64_t>());
                    } catch (const Poco::Exception&) {
                        // Out of range: reported where the id is read.
                    }
                }
                reserve(value);
            }
        }
    }

    void load(Node& root);

private:
    // The object's explicit ids, or free ones.
    Ids ids(Node& node)
    {
        Ids result;
        if (node.has("id"))
            result.id = int32_t(node.integer("id", 1, std::numeric_limits<int32_t>::max()));
        else {
            while (reservedIds_.count(nextId_) || model_.findEntityById(int32_t(nextId_)).ptr)
                ++nextId_;
            result.id = int32_t(nextId_++);
        }
        if (node.has("persistent_id"))
            result.persistentId =
                node.integer("persistent_id", 1, std::numeric_limits<int64_t>::max());
        else {
            while (reservedPersistentIds_.count(nextPersistentId_) ||
                   model_.findEntityByPersistentId(nextPersistentId_).ptr)
                ++nextPersistentId_;
            result.persistentId = nextPersistentId_++;
        }
        return result;
    }

    Ids freshIds()
    {
        Object::Ptr empty = new Object();
        Node none(empty, "");
        return ids(none);
    }

    template <class F>
    void forEach(Node& parent, const std::string& key, F&& f)
    {
        Array::Ptr array = parent.array(key);
        for (size_t i = 0; i < array->size(); ++i) {
            Node node = Node::asObject(array->get(unsigned(i)), at(parent.field(key), i));
            f(node);
        }
    }

    // Builder faults (taken ids, a definition inside itself, ...) get the place in the document.
    template <class F>
    auto guard(const std::string& where, F&& f)
    {
        try {
            return f();
        } catch (const std::invalid_argument& e) {
            std::string text = e.what();
            if (text.rfind("Model::", 0) == 0 && text.find(": ") != std::string::npos)
                text = text.substr(text.find(": ") + 2);
            throw Fault{where + ": " + text};
        }
    }

    template <class Ref>
    static Ref find(const std::map<std::string, Ref>& names, Node& node, const std::string& key,
                    const char* what)
    {
        std::string name = node.string(key);
        auto it = names.find(name);
        if (it == names.end())
            throw Fault{node.field(key) + ": unknown " + what + " \"" + name + "\""};
        return it->second;
    }

    template <class Ref>
    static void claim(std::map<std::string, Ref>& names, Node& node, const std::string& name,
                      Ref ref, const char* what)
    {
        if (!names.emplace(name, ref).second)
            node.fail(std::string("a ") + what + " named \"" + name + "\" exists already");
    }

    void tagFolder(Node& node)
    {
        std::string name = node.string("name");
        bool visible = node.boolean("visible", true);
        SULayerFolderRef parent{};
        if (node.has("parent"))
            parent = find(folders_, node, "parent", "tag folder");
        Ids i = ids(node);
        node.finish();
        SULayerFolderRef folder =
            guard(node.where(), [&] { return model_.addLayerFolder(name, visible, parent, i); });
        claim(folders_, node, name, folder, "tag folder");
    }

    void tag(Node& node)
    {
        std::string name = node.string("name");
        if (name == "Layer0")
            node.fail("\"Layer0\" always exists and cannot be declared");
        bool visible = node.boolean("visible", true);
        SULayerFolderRef folder{};
        if (node.has("folder"))
            folder = find(folders_, node, "folder", "tag folder");
        Ids i = ids(node);
        node.finish();
        SULayerRef layer = guard(node.where(), [&] { return model_.addLayer(name, visible, folder, i); });
        claim(tags_, node, name, layer, "tag");
    }

    SULayerRef tagOf(Node& node)
    {
        if (!node.has("tag"))
            return {};
        if (node.string("tag") == "Layer0")
            return model_.layer0();
        return find(tags_, node, "tag", "tag");
    }

    SUMaterialRef materialOf(Node& node, const std::string& key)
    {
        return node.has(key) ? find(materials_, node, key, "material") : SUMaterialRef{};
    }

    std::filesystem::path resolve(const std::string& file) const
    {
        std::filesystem::path p = std::filesystem::u8path(file);
        return p.is_absolute() ? p : folder_ / p;
    }

    const PngImage& image(Node& node, const std::string& key)
    {
        std::string file = node.string(key);
        std::filesystem::path path = resolve(file);
        auto it = images_.find(path);
        if (it != images_.end())
            return it->second;
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            throw Fault{node.field(key) + ": image file \"" + file + "\" not found (looked for " +
                        path.string() + ")"};
        try {
            return images_.emplace(path, readPng(path)).first->second;
        } catch (const std::runtime_error& e) {
            throw Fault{node.field(key) + ": " + e.what()};
        }
    }

    TextureSpec texture(Node& node)
    {
        TextureSpec spec;
        if (node.has("file")) {
            if (node.has("width") || node.has("height") || node.has("color"))
                node.fail("a texture has either \"file\" or \"width\", \"height\" and \"color\"");
            const PngImage& png = image(node, "file");
            spec.width = png.width;
            spec.height = png.height;
            spec.rgba = png.rgba;
            spec.sourcePath = resolve(node.string("file")).string();
            spec.fileName = node.string("file_name", node.string("file"));
        } else {
            spec.width = size_t(node.integer("width", 1, 1 << 16));
            spec.height = size_t(node.integer("height", 1, 1 << 16));
            SUColor c = color(node, "color", {128, 128, 128, 255});
            spec.rgba.resize(spec.width * spec.height * 4);
            for (size_t i = 0; i < spec.rgba.size(); i += 4) {
                spec.rgba[i] = c.red;
                spec.rgba[i + 1] = c.green;
                spec.rgba[i + 2] = c.blue;
                spec.rgba[i + 3] = c.alpha;
            }
            spec.fileName = node.string("file_name", "");
        }
        if (node.has("size")) {
            std::vector<double> size = numbers(node, "size", 2, 2);
            if (size[0] <= 0 || size[1] <= 0)
                throw Fault{node.field("size") + ": a texture's size must be positive"};
            spec.widthInches = size[0];
            spec.heightInches = size[1];
        }
        spec.useAlpha = node.boolean("use_alpha", false);
        node.finish();
        return spec;
    }

    MaterialChannel channel(Node& parent, const std::string& key, const char* valueKey)
    {
        MaterialChannel c;
        if (!parent.has(key))
            return c;
        Node node = parent.object(key);
        c.enabled = node.boolean("enabled", true);
        c.value = node.number(valueKey, 0.0);
        if (node.has("texture")) {
            Node t = node.object("texture");
            c.texture = texture(t);
        }
        node.finish();
        return c;
    }

    void material(Node& node)
    {
        MaterialSpec spec;
        spec.name = node.string("name");
        spec.color = color(node, "color", spec.color);
        spec.opacity = node.number("opacity", 1.0);
        if (spec.opacity < 0 || spec.opacity > 1)
            throw Fault{node.field("opacity") + ": expected a value from 0 to 1"};
        if (node.has("texture")) {
            Node t = node.object("texture");
            spec.texture = texture(t);
        }
        spec.colorized = node.boolean("colorized", false);
        spec.listed = node.boolean("listed", true);
        std::string workflow = node.string("workflow", "classic");
        if (workflow == "pbr")
            spec.workflow = SUMaterialWorkflow_PBRMetallicRoughness;
        else if (workflow != "classic")
            throw Fault{node.field("workflow") + ": \"" + workflow +
                        "\" is neither \"classic\" nor \"pbr\""};
        spec.metallic = channel(node, "metallic", "factor");
        spec.roughness = channel(node, "roughness", "factor");
        spec.normal = channel(node, "normal", "scale");
        spec.ao = channel(node, "ao", "strength");
        std::string style = node.string("normal_style", "opengl");
        if (style == "directx")
            spec.normalStyle = SUMaterialNormalMapStyle_DirectX;
        else if (style != "opengl")
            throw Fault{node.field("normal_style") + ": \"" + style +
                        "\" is neither \"opengl\" nor \"directx\""};
        spec.ids = ids(node);
        node.finish();
        SUMaterialRef m = guard(node.where(), [&] { return model_.addMaterial(spec); });
        claim(materials_, node, spec.name, m, "material");
    }

    DefinitionSpec definitionSpec(Node& node, bool nameRequired)
    {
        DefinitionSpec spec;
        spec.name = nameRequired ? node.string("name") : node.string("name", "");
        spec.guid = node.string("guid", "");
        spec.alwaysFacesCamera = node.boolean("always_faces_camera", false);
        spec.ids = ids(node);
        return spec;
    }

    SUComponentDefinitionRef declare(Node& node)
    {
        DefinitionSpec spec = definitionSpec(node, true);
        SUComponentDefinitionRef d = guard(node.where(), [&] { return model_.addDefinition(spec); });
        claim(definitions_, node, spec.name, d, "definition");
        dictionaries(node, {d.ptr});
        return d;
    }

    // A group's or image's own definition, given inline.
    DefinitionSpec ownDefinition(Node& node)
    {
        if (!node.has("definition")) {
            DefinitionSpec spec;
            spec.ids = freshIds();
            return spec;
        }
        Node d = node.object("definition");
        DefinitionSpec spec = definitionSpec(d, false);
        d.finish();
        return spec;
    }

    void dictionaries(Node& node, SUEntityRef entity)
    {
        if (!node.has("dictionaries"))
            return;
        Array::Ptr names = node.array("dictionaries");
        for (size_t i = 0; i < names->size(); ++i) {
            std::string where = at(node.field("dictionaries"), i);
            std::string name = Node::asString(names->get(unsigned(i)), where);
            Ids fresh = freshIds();
            guard(where, [&] { model_.addAttributeDictionary(entity, name, fresh); });
        }
    }

    InstanceSpec instanceSpec(Node& node)
    {
        InstanceSpec spec;
        spec.name = node.string("name", "");
        if (node.has("transform"))
            spec.transform = transform(node.get("transform"), node.field("transform"));
        spec.material = materialOf(node, "material");
        spec.layer = tagOf(node);
        spec.hidden = node.boolean("hidden", false);
        spec.ids = ids(node);
        return spec;
    }

    std::vector<STQ> uv(Node& node, const std::string& key)
    {
        std::vector<STQ> result;
        if (!node.has(key))
            return result;
        Array::Ptr array = node.array(key);
        for (size_t i = 0; i < array->size(); ++i) {
            std::string where = at(node.field(key), i);
            std::vector<double> v = numbers(Node::asArray(array->get(unsigned(i)), where), where);
            if (v.size() != 2 && v.size() != 3)
                throw Fault{where + ": expected [s, t] or [s, t, q]"};
            result.push_back({v[0], v[1], v.size() == 3 ? v[2] : 1.0});
        }
        return result;
    }

    void entity(Node& node, SUEntitiesRef where)
    {
        std::string type = node.string("type");
        SUEntityRef made{};
        if (type == "face") {
            FaceSpec spec;
            spec.outer = loop(node.get("outer"), node.field("outer"));
            if (node.has("holes")) {
                Array::Ptr holes = node.array("holes");
                for (size_t i = 0; i < holes->size(); ++i)
                    spec.holes.push_back(loop(holes->get(unsigned(i)), at(node.field("holes"), i)));
            }
            spec.front = materialOf(node, "front");
            spec.back = materialOf(node, "back");
            spec.frontUV = uv(node, "front_uv");
            spec.backUV = uv(node, "back_uv");
            spec.layer = tagOf(node);
            spec.hidden = node.boolean("hidden", false);
            spec.ids = ids(node);
            made = {guard(node.where(), [&] { return model_.addFace(where, spec); }).ptr};
        } else if (type == "edge") {
            SUPoint3D start = point(node.get("start"), node.field("start"));
            SUPoint3D end = point(node.get("end"), node.field("end"));
            Ids i = ids(node);
            SULayerRef layer = tagOf(node);
            bool hidden = node.boolean("hidden", false);
            made = guard(node.where(), [&] { return model_.addEdge(where, start, end, i); });
            if (layer.ptr)
                model_.setLayer(made, layer);
            if (hidden)
                model_.setHidden(made, true);
        } else if (type == "instance") {
            SUComponentDefinitionRef definition =
                find(definitions_, node, "definition", "definition");
            InstanceSpec spec = instanceSpec(node);
            made = {guard(node.where(), [&] {
                        return model_.addInstance(where, definition, spec);
                    }).ptr};
        } else if (type == "group") {
            InstanceSpec spec = instanceSpec(node);
            DefinitionSpec definition = ownDefinition(node);
            SUGroupRef group =
                guard(node.where(), [&] { return model_.addGroup(where, spec, definition); });
            made = {group.ptr};
            if (node.has("entities")) {
                SUComponentDefinitionRef d{};
                {
                    std::shared_lock lock(detail::modelLock());
                    d = {static_cast<detail::Instance*>(group.ptr)->definition};
                }
                entities(node, "entities", model_.entitiesOf(d));
            }
        } else if (type == "image") {
            ImageSpec spec;
            if (node.has("file")) {
                const PngImage& png = image(node, "file");
                spec.width = png.width;
                spec.height = png.height;
                spec.rgba = png.rgba;
                spec.fileName = node.string("file_name", node.string("file"));
            } else {
                spec.fileName = node.string("file_name");
                spec.width = size_t(node.integer("width", 1, 1 << 16));
                spec.height = size_t(node.integer("height", 1, 1 << 16));
            }
            if (node.has("transform"))
                spec.transform = transform(node.get("transform"), node.field("transform"));
            if (node.has("size")) {
                std::vector<double> size = numbers(node, "size", 2, 2);
                if (size[0] <= 0 || size[1] <= 0)
                    throw Fault{node.field("size") + ": an image's size must be positive"};
                spec.transform = multiply(spec.transform, scaling(size[0] / double(spec.width),
                                                                  size[1] / double(spec.height), 1));
            }
            spec.layer = tagOf(node);
            spec.hidden = node.boolean("hidden", false);
            spec.ids = ids(node);
            spec.definition = ownDefinition(node);
            made = {guard(node.where(), [&] { return model_.addImage(where, spec); }).ptr};
        } else {
            throw Fault{node.field("type") + ": unknown entity type \"" + type +
                        "\" (face, edge, instance, group or image)"};
        }
        dictionaries(node, made);
        node.finish();
    }

    void entities(Node& parent, const std::string& key, SUEntitiesRef where)
    {
        forEach(parent, key, [&](Node& n) { entity(n, where); });
    }

    std::vector<SUEntityRef> referenced(Node& node, const std::string& key)
    {
        Array::Ptr array = node.array(key);
        std::vector<SUEntityRef> result;
        for (size_t i = 0; i < array->size(); ++i) {
            std::string where = at(node.field(key), i);
            auto id = int32_t(Node::asInteger(array->get(unsigned(i)), where, 1,
                                              std::numeric_limits<int32_t>::max()));
            SUEntityRef e = model_.findEntityById(id);
            if (!e.ptr)
                throw Fault{where + ": no entity has the id " + std::to_string(id)};
            result.push_back(e);
        }
        return result;
    }

    Model model_;
    std::filesystem::path folder_;
    std::set<int64_t> reservedIds_, reservedPersistentIds_;
    int64_t nextId_ = 1, nextPersistentId_ = 1;
    std::map<std::string, SULayerFolderRef> folders_;
    std::map<std::string, SULayerRef> tags_;
    std::map<std::string, SUMaterialRef> materials_;
    std::map<std::string, SUComponentDefinitionRef> definitions_;
    std::map<std::filesystem::path, PngImage> images_;
};

void Loader::load(Node& root)
{
    std::string format = root.string("format");
    if (format != formatName)
        root.fail("\"format\" is \"" + format + "\", expected \"" + formatName + "\"");
    int64_t version = root.integer("version", 0, std::numeric_limits<int32_t>::max());
    if (version != formatVersion)
        root.fail("version " + std::to_string(version) + " is not supported (expected " +
                  std::to_string(formatVersion) + ")");
    if (root.has("tag_folders"))
        forEach(root, "tag_folders", [&](Node& n) { tagFolder(n); });
    if (root.has("tags"))
        forEach(root, "tags", [&](Node& n) { tag(n); });
    if (root.has("materials"))
        forEach(root, "materials", [&](Node& n) { material(n); });
    // Definitions are declared first so that any entity may name any of them.
    std::vector<std::pair<Node, SUComponentDefinitionRef>> definitions;
    if (root.has("definitions"))
        forEach(root, "definitions", [&](Node& n) {
            SUComponentDefinitionRef d = declare(n);
            definitions.emplace_back(n, d);
        });
    for (auto& [node, definition] : definitions) {
        if (node.has("entities"))
            entities(node, "entities", model_.entitiesOf(definition));
        node.finish();
    }
    if (root.has("entities"))
        entities(root, "entities", model_.rootEntities());
    if (root.has("selection"))
        model_.setSelection(referenced(root, "selection"));
    if (root.has("active_path")) {
        std::vector<SUComponentInstanceRef> path;
        for (SUEntityRef e : referenced(root, "active_path"))
            path.push_back({e.ptr});
        guard(root.field("active_path"), [&] { model_.setActivePath(path); });
    }
    if (root.has("edit_transform")) {
        SUTransformation t = transform(root.get("edit_transform"), root.field("edit_transform"));
        model_.setEditTransform(t);
    }
    root.finish();
}

} // namespace

PngImage readPng(const std::filesystem::path& path)
{
    {
        unsigned char signature[8] = {};
        std::ifstream file(path, std::ios::binary);
        if (!file)
            throw std::runtime_error("can't open image file " + path.string());
        file.read(reinterpret_cast<char*>(signature), sizeof signature);
        if (file.gcount() != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0)
            throw std::runtime_error("image file " + path.string() + " is not a PNG image");
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        std::string reason = image.message;
        png_image_free(&image);
        throw std::runtime_error("can't read PNG file " + path.string() + ": " + reason);
    }
    image.format = PNG_FORMAT_RGBA;
    PngImage result;
    result.width = image.width;
    result.height = image.height;
    result.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr)) {
        std::string reason = image.message;
        png_image_free(&image);
        throw std::runtime_error("can't read PNG file " + path.string() + ": " + reason);
    }
    return result;
}

Model loadModelText(const std::string& text, const std::filesystem::path& folder,
                    const std::string& name)
{
    const std::string prefix = "Can't read model file " + name + ": ";
    Var document;
    try {
        Poco::JSON::Parser parser;
        document = parser.parse(text);
    } catch (const Poco::Exception& e) {
        throw ModelFileError(prefix + "malformed JSON: " + e.message());
    } catch (const std::exception& e) {
        throw ModelFileError(prefix + "malformed JSON: " + e.what());
    }
    if (document.type() != typeid(Object::Ptr))
        throw ModelFileError(prefix + "the document is not a JSON object");
    Model model = Model::create();
    try {
        Node root(document.extract<Object::Ptr>(), "model");
        Loader loader(model, folder);
        loader.reserve(document);
        loader.load(root);
    } catch (const Fault& fault) {
        model.release();
        throw ModelFileError(prefix + fault.text);
    } catch (const std::exception& e) {
        model.release();
        throw ModelFileError(prefix + e.what());
    }
    return model;
}

Model loadModelFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw ModelFileError("Can't read model file " + path.string() + ": the file cannot be opened");
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        throw ModelFileError("Can't read model file " + path.string() + ": reading failed");
    return loadModelText(text.str(), path.parent_path(), path.string());
}

} // namespace su

extern "C" SUResult SUModelCreateFromFile(SUModelRef* model, const char* file_path)
{
    SU_ENTER();
    if (!file_path)
        return SU_ERROR_NULL_POINTER_INPUT;
    if (!model)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    try {
        *model = su::loadModelFile(std::filesystem::u8path(file_path)).ref();
        return SU_ERROR_NONE;
    } catch (const std::exception& e) {
        os::debugOutput(std::string("SUModelCreateFromFile: ") + e.what() + "\n");
        return SU_ERROR_SERIALIZATION;
    }
}
