/*
 * Builds scene nodes and collision geometry in memory. Attaching and detaching keep three things
 * in step: the component table, the component's pointer back to its node, and the index at which
 * the node finds its transform. The geometry setters fill a new array and swap it in only once its
 * allocation has succeeded, so a failure leaves the old contents.
 */
#include "host/lib/host_scene.h"

#include "cstl/heap_allocator"

namespace qx::host {

namespace {

u32 ElementIndexOf(const core::Node::ComponentTable& table, const core::Component* component) {
    for (u32 i = 0; i < table.count; ++i) {
        if (table[i] == component) return i;
    }
    return table.count;
}

}  // namespace

SceneNode::SceneNode(u32 node_uid, const char* node_name) {
    uid = node_uid;
    name = string(node_name);
}

SceneNode::~SceneNode() {
    if (destroyed_count) ++*destroyed_count;
}

void SceneNode::Attach(core::Component* component) {
    const u32 before = components.count;
    components.push_back(component);
    // An unchanged count means the table did not take the component, which must then not point at
    // this node.
    if (components.count != before) component->node = this;
}

void SceneNode::AttachFront(core::Component* component) {
    const u32 before = components.count;
    components.push_front(component);
    if (components.count == before) return;
    component->node = this;
    // Everything already in the table moved up by one: a transform at index 1 is now at 2.
    if (transform_slot != no_transform) ++transform_slot;
}

void SceneNode::AttachTransform(core::Transform* transform, bool front) {
    if (front) {
        AttachFront(transform);
        if (transform->node == this) transform_slot = 0;
    } else {
        Attach(transform);
        if (transform->node == this) transform_slot = static_cast<u8>(components.count - 1);
    }
}

bool SceneNode::Detach(core::Component* component) {
    const u32 at = ElementIndexOf(components, component);
    if (at == components.count) return false;
    // With the transform at 2, detaching index 0 moves the slot to 1, detaching 2 clears it and
    // detaching 3 leaves it alone.
    if (transform_slot != no_transform) {
        if (at == transform_slot) {
            transform_slot = no_transform;
        } else if (at < transform_slot) {
            --transform_slot;
        }
    }
    component->node = nullptr;  // before the table's reference goes
    components.erase(at);
    return true;
}

SceneGeometry::SceneGeometry(const char* geometry_name) { name = string(geometry_name); }

SceneGeometry::~SceneGeometry() {
    for (Polygon& polygon : polygons) DefaultHeapAllocator::free(polygon.binding);
    if (destroyed_count) ++*destroyed_count;
}

bool SceneGeometry::SetVertices(std::initializer_list<Vector3> positions) {
    array<Vector3> replaced(static_cast<u32>(positions.size()));
    if (replaced.count != positions.size()) return false;
    u32 i = 0;
    for (const Vector3& position : positions) replaced[i++] = position;
    vertices.swap(replaced);
    return true;
}

bool SceneGeometry::SetMaterials(std::initializer_list<const char*> names) {
    array<string> replaced(static_cast<u32>(names.size()));
    if (replaced.count != names.size()) return false;
    u32 i = 0;
    for (const char* material : names) replaced[i++] = string(material);
    material_names.swap(replaced);
    return true;
}

bool SceneGeometry::AddPolygon(u8 material, std::initializer_list<u32> indices) {
    // The polygon stores its index count in a u8, so 255 is the most it can hold.
    if (indices.size() > 0xFF) return false;
    auto* binding = static_cast<u32*>(DefaultHeapAllocator::allocate(indices.size() * sizeof(u32)));
    if (!binding && indices.size() != 0) return false;
    u32 i = 0;
    for (u32 index : indices) binding[i++] = index;

    array<Polygon> grown(polygons.count + 1);
    if (grown.count != polygons.count + 1) {
        // No polygon holds these indices yet, so the destructor would not free them.
        DefaultHeapAllocator::free(binding);
        return false;
    }
    // The copies take over the binding pointers, so the old array must go without freeing them.
    for (u32 p = 0; p < polygons.count; ++p) grown[p] = polygons[p];
    grown[polygons.count] = Polygon{static_cast<u8>(indices.size()), material, binding};
    polygons.swap(grown);
    return true;
}

}  // namespace qx::host
