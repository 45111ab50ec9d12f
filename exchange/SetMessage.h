#pragma once
// The set message: the header and one scene in the scene serialization.
#include <memory>

#include "exchange/Message.h"
#include "scene/Scene.h"

namespace ms {

class SetMessage : public Message {
public:
    // Starts with an empty scene from the scene pool.
    SetMessage();

    void serialize(std::ostream& os) const override;
    // Replaces `scene` with a new pooled scene read by Scene::create, which throws on a damaged
    // scene ("[Meshtide] scene hash doesn't match" and the scene reader's other errors).
    void deserialize(std::istream& is) override;

    std::shared_ptr<Scene> scene;
};

} // namespace ms
