#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The host's texture object. The plug-in only passes it around and holds
// references; the host's renderer makes it and knows what is inside.
#include "foundation/shared_object.h"

namespace qx::render {

class Texture : public shared_object {};

static_assert(sizeof(Texture) == sizeof(shared_object));

}  // namespace qx::render
