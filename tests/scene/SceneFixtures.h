/*
 * Builds one scene that fills all seven sections of the record, so that a test can serialize,
 * damage or compare a complete sample with a single call. fullScene() takes its objects from the
 * pools, fills the lists one after another and sets up the data flags of both entity lists last,
 * when their fields are final. The tests in SceneTest.cpp count on the list sizes and the list
 * order chosen here, so an entry that is added, dropped or moved changes what they must expect.
 */
#pragma once
// Scene fixtures shared by the scene tests and the fuzz seed generator.
#include <cstring>
#include <string>

#include "scene/AnimationClip.h"
#include "scene/Camera.h"
#include "scene/Curve.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/Points.h"
#include "scene/Pool.h"
#include "scene/Scene.h"

namespace scene_test {

// Puts the characters of `s` into `v`.
inline void setBytes(mu::RawVector<char>& v, const std::string& s) { v.assign(s.data(), s.size()); }

// One of every entity and asset kind, constraints of codes 1 to 5, an instance info, a property
// info and an instance entity, each prepared as a sender prepares them.
inline ms::ScenePtr fullScene()
{
    auto scene = ms::makePooledScene();
    scene->settings = {3, 39.3700787f};

    auto file = ms::makePooled<ms::FileAsset>();
    file->name = "file.bin";
    setBytes(file->data, "0123456789");
    auto clip = ms::makePooled<ms::AnimationClip>();
    clip->name = "clip";
    auto view = ms::TransformAnimation::create();
    view->path = "/t";
    // One key takes 16 bytes: a float time, then the three floats of the value. Here that is time
    // 0 with (1, 2, 3).
    view->translation->data.resize(16);
    const float key[4] = {0, 1, 2, 3};
    std::memcpy(view->translation->data.data(), key, 16);
    clip->animations.push_back(view->animation);
    auto texture = ms::makePooled<ms::Texture>();
    texture->name = "tex";
    texture->id = 2;
    texture->words[0] = 64;
    texture->words[1] = 64;
    setBytes(texture->data, "PNG-bytes-here");
    auto material = ms::makePooled<ms::Material>();
    material->name = "mat";
    material->id = 3;
    ms::Variant p;
    p.name = "type";
    // The length counts the terminating zero: 15 characters and 1 make 16.
    p.setString("template_custom", 16);
    material->addParam(std::move(p));
    material->keywords.push_back({"double_sided", true});
    auto audio = ms::makePooled<ms::Audio>();
    audio->name = "a";
    audio->words[2] = 44100;
    setBytes(audio->data, "RIFF....");
    // In this order the asset type codes run from 1 to 5, which the round-trip test checks by
    // index.
    scene->assets = {file, clip, texture, material, audio};

    auto t = ms::makePooled<ms::Transform>();
    t->path = "/t";
    t->setIdentity();
    t->reference = "/m";
    ms::Variant prop;
    prop.name = "always_face_camera";
    prop.setType2Int(1);
    t->addUserProperty(std::move(prop));
    auto cam = ms::makePooled<ms::Camera>();
    cam->path = "/cam";
    cam->field_of_view = 60;
    cam->near_plane = 0.1f;
    auto light = ms::makePooled<ms::Light>();
    light->path = "/light";
    light->intensity = 2;
    auto mesh = ms::makePooled<ms::Mesh>();
    mesh->path = "/m";
    mesh->points.assign({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh->counts.assign({3});
    mesh->indices.assign({0, 1, 2});
    auto points = ms::makePooled<ms::Points>();
    points->path = "/p";
    points->points.assign({{1, 2, 3}, {4, 5, 6}});
    points->ids.assign({1, 2});
    auto curve = ms::makePooled<ms::Curve>();
    curve->path = "/c";
    auto spline = ms::CurveSpline::create();
    spline->points_a.assign({{1, 1, 1}, {2, 2, 2}});
    spline->flag = 1;
    curve->splines.push_back(spline);
    scene->entities = {t, cam, light, mesh, points, curve};

    auto aim = ms::makePooled<ms::AimConstraint>();
    aim->path = "/t";
    aim->source_paths = {"/cam"};
    auto parent = ms::makePooled<ms::ParentConstraint>();
    parent->path = "/p";
    parent->source_paths = {"/t", "/m"};
    parent->source_transforms.resize(2);
    // 56 bytes cover both elements at 28 bytes each, so the record holds a known pattern in them.
    std::memset(parent->source_transforms.data(), 0x22, 56);
    // Aim, parent, position, rotation, scale: the codes 1 to 5 in ascending order, again checked
    // by index.
    scene->constraints = {aim, parent, ms::makePooled<ms::PositionConstraint>(),
                          ms::makePooled<ms::RotationConstraint>(), ms::makePooled<ms::ScaleConstraint>()};

    auto info = ms::makePooled<ms::InstanceInfo>();
    info->path = "/m";
    info->parent_path = "/t";
    info->transforms.assign({mu::float4x4::identity()});
    scene->instance_infos = {info};

    auto pinfo = ms::PropertyInfo::create();
    pinfo->name = "DCC_CONFIG";
    // Unlike the material parameter above, this length leaves out the terminator: the text has
    // exactly 7 characters.
    pinfo->setBytes("{\"a\":1}", 7);
    scene->property_infos = {pinfo};

    auto inst = ms::makePooled<ms::Transform>();
    inst->path = "/inst";
    inst->position = {1, 2, 3};
    scene->instance_entities = {inst};

    // Scene::serialize writes entities with the flags they already have, so the flags must be
    // derived here, after the last field was set.
    for (auto& e : scene->entities)
        e->setupDataFlags();
    for (auto& e : scene->instance_entities)
        e->setupDataFlags();
    return scene;
}

} // namespace scene_test
