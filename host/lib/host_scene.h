#pragma once
// The reference host's scene objects: nodes that hold their components in a
// table (one reference each) and geometry resources for convex and mesh
// collisions. Both are built from the shared layouts the plug-in reads.
//
// The host holds its own reference to every node for as long as the node is
// in use: collision pairs and joints add and drop node references, and a node
// whose only references were theirs would die with the first pair released.
#include <initializer_list>

#include "core/component.h"
#include "core/scene_node.h"
#include "core/transform.h"
#include "foundation/math/vector.h"

namespace qx::host {

class SceneNode final : public core::Node {
public:
    SceneNode(u32 uid, const char* name);
    ~SceneNode() override;

    // Adds the component at the end (or the front) of the table with the
    // table's reference and points its `node` here. The node's transform slot
    // follows its transform when a component is put in front of it.
    void Attach(core::Component* component);
    void AttachFront(core::Component* component);
    // Attaches the transform and makes it the node's transform.
    void AttachTransform(core::Transform* transform, bool front = false);
    // Takes the component out of the table and clears its `node`; false when
    // it is not attached. Only for a component that is unbound and whose
    // removal from a physics system has been committed (the node must not
    // change before). Detaching the transform leaves the node without one.
    bool Detach(core::Component* component);

    // When set, raised by one as the node is destroyed (tests watch the
    // references that others hold).
    u32* destroyed_count = nullptr;
};

class SceneGeometry final : public core::CoreGeometry {
public:
    explicit SceneGeometry(const char* name);
    // Frees the polygons' index arrays.
    ~SceneGeometry() override;

    // Each replaces the previous contents; false when no memory was obtained
    // (the geometry then keeps what it had).
    bool SetVertices(std::initializer_list<Vector3> positions);
    bool SetMaterials(std::initializer_list<const char*> names);
    // Appends a polygon over the given vertex indices.
    bool AddPolygon(u8 material, std::initializer_list<u32> indices);

    u32* destroyed_count = nullptr;  // as for SceneNode
};

}  // namespace qx::host
