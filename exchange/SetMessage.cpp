/*
 * Handles the header first and the scene second in both directions, so that reading matches
 * writing.
 */
#include "exchange/SetMessage.h"

namespace ms {

SetMessage::SetMessage() : scene(makePooledScene()) {}

void SetMessage::serialize(std::ostream& os) const
{
    Message::serialize(os);
    scene->serialize(os);
}

void SetMessage::deserialize(std::istream& is)
{
    Message::deserialize(is);
    scene = Scene::create(is);
}

} // namespace ms
