// The physics interface's bookkeeping: what each sequence of reports leaves in
// the eight change lists, who stays bound, and how many references the lists
// hold; the interface's defaults, its rigid-body lookup on nodes and the pair
// records.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/physic_system.h"
#include "core/support/scene_testing.h"
#include "host/lib/host_scene.h"
#include "host/lib/host_transforms.h"

namespace {

using namespace qx::core;
using scene_testing::FakeHandle;
using scene_testing::Journal;
using scene_testing::StubPhysicSystem;
using scene_testing::Traced;

// The actors of a protocol case, each held by the test (one reference):
//   b  rigid body on node n       k  rigid body on node m
//   c  box collision on node n    d  sphere collision on node e (no body)
//   j  D6 joint on node n         s  spherical joint on node n
//   x  a host transform (no physics kind)
//   o  a rigid body bound to another physics system
class ChangeListProtocol : public scene_testing::ServicesTest {
protected:
    // The base class goes first because a component registers its type while it is being
    // constructed, and one made with no registry in place has a null type. The attachments below
    // decide what a collision report can reach: c shares node n with b and so dirties it, while d
    // sits on e, where there is no body.
    void SetUp() override {
        ServicesTest::SetUp();
        system = new StubPhysicSystem();
        other = new StubPhysicSystem();
        n = new qx::host::SceneNode(1, "n");
        m = new qx::host::SceneNode(2, "m");
        e = new qx::host::SceneNode(3, "e");
        actors['b'] = new RigidBody();
        actors['k'] = new RigidBody();
        actors['c'] = new BoxCollision();
        actors['d'] = new SphereCollision();
        actors['j'] = new D6Joint();
        actors['s'] = new SphericalJoint();
        actors['x'] = new qx::host::SceneTransform();
        actors['o'] = new RigidBody();
        n->Attach(actors['b'].get());
        n->Attach(actors['c'].get());
        n->Attach(actors['j'].get());
        n->Attach(actors['s'].get());
        m->Attach(actors['k'].get());
        m->Attach(actors['o'].get());
        e->Attach(actors['d'].get());
        e->Attach(actors['x'].get());
        // A full report rather than a bare binding, so the other system's created and dirty lists
        // each hold a reference to o. These are the 2 extra references allowed for o in the count
        // check.
        other->AddComponent(actors['o'].get());
    }

    // Also called between cases, not only by gtest. o is unbound while its system is still alive.
    // The systems then drop the references held by their lists, clearing the map drops the test's
    // own, and the last ones, held by the nodes' tables, go with the nodes. The base class comes
    // last, so that its services outlive the objects made under them.
    void TearDown() override {
        other->RemoveComponent(actors['o'].get());
        system = nullptr;
        other = nullptr;
        actors.clear();
        n = m = e = nullptr;
        ServicesTest::TearDown();
    }

    // "+b" adds b, "-b" removes b, "=x" binds x with the base operation,
    // "commit" stands in for the implementation's commit, "~dirty" takes the
    // first entry out of dirty_bodies directly, as the commit does with the
    // bodies it deletes.
    void Run(const std::vector<std::string>& steps) {
        for (const std::string& step : steps) {
            if (step == "commit") {
                scene_testing::FakeCommit(*system);
                continue;
            }
            if (step == "~dirty") {
                // Changes the list without telling the system. erase(0) needs an entry to remove,
                // so a case must have dirtied a body before this step.
                system->dirty_bodies.erase(0);
                continue;
            }
            // A step is a sign followed by a label. std::map::at throws std::out_of_range for a
            // label that is not in the map, so a mistyped label fails the test instead of being
            // passed over. A sign other than the three below does nothing.
            Component* component = actors.at(step[1]).get();
            if (step[0] == '+') system->AddComponent(component);
            if (step[0] == '-') system->RemoveComponent(component);
            // The qualified call skips virtual dispatch, so the physics system's own AddComponent,
            // which does not take x, is not run. This is how a component without a physics kind
            // gets bound at all.
            if (step[0] == '=') system->SceneSystem::AddComponent(component);
        }
    }

    // Turns a list into a string with one label per entry, so that a single comparison checks
    // content, order and duplicates. A list holding k and then b gives "kb", and a body listed
    // twice would give "bb".
    template <typename P>
    std::string Labels(const qx::shared_vector<P>& list) const {
        std::string out;
        for (P entry : list) out += LabelOf(entry);
        return out;
    }

    char LabelOf(const Component* component) const {
        for (const auto& [label, actor] : actors) {
            if (actor.get() == component) return label;
        }
        // No actor carries this label, so an entry the test does not know makes the comparison
        // with the expected string fail.
        return '?';
    }

    // The actors bound to the system under test, in label order.
    std::string Bound() const {
        // std::map iterates in ascending key order, so the result does not depend on the order of
        // the steps: after "+k", "+b" the created list reads "kb" but this string reads "bk".
        std::string out;
        for (const auto& [label, actor] : actors) {
            if (actor->system == system.get()) out += label;
        }
        return out;
    }

    // How many lists of the system hold the component.
    int Memberships(Component* component) const {
        int count = 0;
        // Generic, because the lists differ in element type. Each matching entry adds 1, so a
        // component listed twice in one list would add 2. That suits the reference check, where
        // each entry holds its own reference; it is the label strings that reveal a duplicate.
        auto count_in = [&](const auto& list) {
            for (auto* entry : list) count += entry == component;
        };
        count_in(system->created_bodies);
        count_in(system->deleted_bodies);
        count_in(system->dirty_bodies);
        count_in(system->created_collisions);
        count_in(system->deleted_collisions);
        count_in(system->created_joints);
        count_in(system->deleted_joints);
        count_in(system->dirty_joints);
        return count;
    }

    qx::shared_ptr<StubPhysicSystem> system;
    qx::shared_ptr<StubPhysicSystem> other;
    qx::shared_ptr<qx::host::SceneNode> n, m, e;
    std::map<char, qx::shared_ptr<Component>> actors;  // the test's own reference
};

// One row of the table below. Rows are filled by position, so the fields must stay in the order of
// the column line at its top. Unlike the list strings, bound is in label order, as Bound() builds
// it.
struct ProtocolCase {
    const char* title;
    std::vector<std::string> steps;
    // Expected list contents, in list order, as actor labels.
    const char* created_bodies;
    const char* deleted_bodies;
    const char* dirty_bodies;
    const char* created_collisions;
    const char* deleted_collisions;
    const char* created_joints;
    const char* deleted_joints;
    const char* dirty_joints;
    const char* bound;
};

// Collisions have no dirty list of their own: a change to one is recorded on the body found on the
// same node, whether that body is bound or not. "+c" alone therefore lists b as dirty although b
// was never reported, while "+d" dirties nothing.
TEST_F(ChangeListProtocol, ReportsLeaveTheListsAndBindingsOfTheCase) {
    // Removal before a commit just takes a component out of its created list; after a commit it
    // goes into the deleted list. Adding it again takes it back out of the deleted list without
    // listing it as created: "+b", "commit", "-b", "+b" ends with b in the dirty list alone.
    // Removal does not withdraw a dirty entry either, so "+b", "-b" leaves b there although it is
    // no longer bound.
    const ProtocolCase cases[] = {
        // title, steps, cb, db, yb, cc, dc, cj, dj, yj, bound
        {"body added", {"+b"}, "b", "", "b", "", "", "", "", "", "b"},
        {"body added twice", {"+b", "+b"}, "b", "", "b", "", "", "", "", "", "b"},
        {"reports keep their order", {"+k", "+b"}, "kb", "", "kb", "", "", "", "", "", "bk"},
        {"body added then removed", {"+b", "-b"}, "", "", "b", "", "", "", "", "", ""},
        {"erasing keeps the order of the rest",
         {"+k", "+b", "-k"},
         "b",
         "",
         "kb",
         "",
         "",
         "",
         "",
         "",
         "b"},
        {"body removed after the commit",
         {"+b", "commit", "-b"},
         "",
         "b",
         "",
         "",
         "",
         "",
         "",
         "",
         ""},
        {"body removed twice", {"+b", "commit", "-b", "-b"}, "", "b", "", "", "", "", "", "", ""},
        {"re-added body is rebuilt in place",
         {"+b", "commit", "-b", "+b"},
         "",
         "",
         "b",
         "",
         "",
         "",
         "",
         "",
         "b"},
        {"re-added body removed again",
         {"+b", "commit", "-b", "+b", "-b"},
         "",
         "b",
         "b",
         "",
         "",
         "",
         "",
         "",
         ""},
        {"a body taken out of a list elsewhere can be listed again",
         {"+b", "+k", "~dirty", "+c"},
         "bk",
         "",
         "kb",
         "c",
         "",
         "",
         "",
         "",
         "bck"},
        {"collision on a node without body", {"+d"}, "", "", "", "d", "", "", "", "", "d"},
        {"collision dirties an unreported body", {"+c"}, "", "", "b", "c", "", "", "", "", "c"},
        {"collision after its body's commit",
         {"+b", "commit", "+c"},
         "",
         "",
         "b",
         "c",
         "",
         "",
         "",
         "",
         "bc"},
        {"collision added then removed", {"+c", "-c"}, "", "", "b", "", "", "", "", "", ""},
        {"collision removed after the commit",
         {"+b", "+c", "commit", "-c"},
         "",
         "",
         "b",
         "",
         "c",
         "",
         "",
         "",
         "b"},
        {"re-added collision",
         {"+b", "+c", "commit", "-c", "+c"},
         "",
         "",
         "b",
         "",
         "",
         "",
         "",
         "",
         "bc"},
        {"joint added", {"+j"}, "", "", "", "", "", "j", "", "j", "j"},
        {"both joint kinds", {"+s", "+j"}, "", "", "", "", "", "sj", "", "sj", "js"},
        {"joint added then removed", {"+j", "-j"}, "", "", "", "", "", "", "", "j", ""},
        {"joint removed after the commit",
         {"+j", "commit", "-j"},
         "",
         "",
         "",
         "",
         "",
         "",
         "j",
         "",
         ""},
        {"re-added joint is rebuilt in place",
         {"+j", "commit", "-j", "+j"},
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "j",
         "j"},
        {"no physics kind is not taken", {"+x"}, "", "", "", "", "", "", "", "", ""},
        {"no physics kind stays bound on removal",
         {"=x", "-x"},
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "x"},
        {"removing an unbound body", {"-b"}, "", "", "", "", "", "", "", "", ""},
        {"adding a body bound elsewhere", {"+o"}, "", "", "", "", "", "", "", "", ""},
        {"removing a body bound elsewhere", {"-o"}, "", "", "", "", "", "", "", "", ""},
    };
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.title);
        // gtest has run SetUp before the first row and will run TearDown after the last, so each
        // pass discards the current fixture and then builds its own. Ending a pass with TearDown
        // instead would leave gtest's final call to go through a null other.
        TearDown();
        SetUp();
        Run(c.steps);
        EXPECT_EQ(Labels(system->created_bodies), c.created_bodies);
        EXPECT_EQ(Labels(system->deleted_bodies), c.deleted_bodies);
        EXPECT_EQ(Labels(system->dirty_bodies), c.dirty_bodies);
        EXPECT_EQ(Labels(system->created_collisions), c.created_collisions);
        EXPECT_EQ(Labels(system->deleted_collisions), c.deleted_collisions);
        EXPECT_EQ(Labels(system->created_joints), c.created_joints);
        EXPECT_EQ(Labels(system->deleted_joints), c.deleted_joints);
        EXPECT_EQ(Labels(system->dirty_joints), c.dirty_joints);
        EXPECT_EQ(Bound(), c.bound);
        for (auto& [label, actor] : actors) {
            SCOPED_TRACE(std::string("actor ") + label);
            // The test and the node's table hold one each, every list entry
            // one more (o also sits in the other system's created and dirty lists).
            const unsigned foreign = label == 'o' ? 2 : 0;
            // For "+b", b is in the created and dirty lists, which gives 2 + 0 + 2 = 4. After
            // "+b", "-b" it is unbound but still in the dirty list, which gives 3. o comes to 4 in
            // each row, since the system under test does not list it.
            EXPECT_EQ(actor->reference_count.load(), 2u + foreign + Memberships(actor.get()));
            if (actor->system == system.get()) {
                // The two pointers change together: a bound component points at the queue inside
                // its own system, and an unbound one has neither. o is left out of the second
                // branch because it stays bound to the other system, which is checked after the
                // loop.
                EXPECT_EQ(actor->commit_queue, &system->commit_queue);
            } else if (label != 'o') {
                EXPECT_EQ(actor->system, nullptr);
                EXPECT_EQ(actor->commit_queue, nullptr);
            }
        }
        EXPECT_EQ(actors['o']->system, other.get()) << "a foreign binding is left alone";
    }
}

// No commit happens here, so each removal simply erases the body from the created list and the
// capacity of that list can be followed step by step.
TEST_F(ChangeListProtocol, ErasingShrinksTheListOnceItIsBelowHalfFull) {
    std::vector<qx::shared_ptr<RigidBody>> bodies;
    for (int i = 0; i < 8; ++i) {
        bodies.emplace_back(new RigidBody());
        system->AddComponent(bodies.back().get());
    }
    // The figures below hold only for a starting capacity of exactly 8, so the test stops here if
    // growth gave another value.
    ASSERT_EQ(system->created_bodies.capacity(), 8u);
    // Six removals leave 2 entries: 2 + 2 = 4 is not below half of 8, so the capacity stays. The
    // seventh leaves 1 entry, and 1 + 2 = 3 is below 4, so the capacity is halved to 4.
    for (int i = 0; i < 6; ++i) system->RemoveComponent(bodies[i].get());
    EXPECT_EQ(system->created_bodies.capacity(), 8u) << "2 + 2 is not below 4";
    system->RemoveComponent(bodies[6].get());
    EXPECT_EQ(system->created_bodies.capacity(), 4u);
    ASSERT_EQ(system->created_bodies.size(), 1u);
    // The entry that is left, the last one added, must survive the change of capacity and now be
    // at index 0.
    EXPECT_EQ(system->created_bodies[0], bodies[7].get());
}

// The journal is declared before the body because a Traced object writes to it when destroyed. The
// report puts the body into the created and dirty lists. Losing the system must release both
// entries without destroying the body, so the count returns to the test's own 1 and the journal
// stays empty.
TEST_F(ChangeListProtocol, ListsReleaseTheirComponentsWhenTheSystemDies) {
    Journal journal;
    qx::shared_ptr<Traced<RigidBody>> body = new Traced<RigidBody>("b", &journal);
    system->AddComponent(body.get());
    system = nullptr;
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(body->reference_count.load(), 1u);
}

class PhysicInterface : public scene_testing::ServicesTest {};

TEST_F(PhysicInterface, NewInterfaceHasItsDefaults) {
    qx::shared_ptr<StubPhysicSystem> system = new StubPhysicSystem();
    EXPECT_EQ(system->reference_count.load(), 1u);
    // The stub carries the interface's registry entry. Two null pointers would also compare equal,
    // so the next check is needed to show that the entry exists.
    EXPECT_EQ(system->type, registry.FindType("qx::core::IPhysicSystem"));
    ASSERT_NE(system->type, nullptr);
    EXPECT_EQ(system->fixed_timestep, 1.0f / 60.0f);
    EXPECT_EQ(system->force_sleep, 0);
    EXPECT_EQ(system->axis_lock_override, 0u);
    EXPECT_EQ(system->current_pairs, 0);
    // Each layer starts with only its own bit, 1 << layer: layer 3 has 8, and layer 7 has 128, the
    // top bit of a byte.
    const qx::u8 masks[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    for (int layer = 0; layer < 8; ++layer)
        EXPECT_EQ(system->layer_masks[layer], masks[layer]) << layer;
    // While the interface's constructor runs, the object is not yet a StubPhysicSystem, so a
    // virtual call made there cannot reach the stub's override, and the count stays 0.
    EXPECT_EQ(system->mask_changes, 0)
        << "construction reaches only the interface's own notification";
    EXPECT_TRUE(system->created_bodies.empty() && system->deleted_bodies.empty() &&
                system->dirty_bodies.empty());
    EXPECT_TRUE(system->created_collisions.empty() && system->deleted_collisions.empty());
    EXPECT_TRUE(system->created_joints.empty() && system->deleted_joints.empty() &&
                system->dirty_joints.empty());
    EXPECT_TRUE(system->collision_pairs[0].empty() && system->collision_pairs[1].empty());
    EXPECT_FALSE(system->debug_visuals);

    EXPECT_EQ(system->GetName(), "Physic");
    // Equal addresses mean that the name is one string handed out by reference, not a new one for
    // each call.
    EXPECT_EQ(&system->GetName(), &system->GetName());
    EXPECT_STREQ(system->CommitQueueTaskName().text(), "Physic::commit_queue.execute_lock()");
}

TEST_F(PhysicInterface, FixedTimestepTakesAnyValue) {
    qx::shared_ptr<StubPhysicSystem> system = new StubPhysicSystem();
    // Zero and negative steps are stored as given. The setter neither clamps nor rejects, so code
    // that reads the field cannot count on a positive value.
    for (float step : {1.0f / 120.0f, 0.0f, -1.0f}) {
        system->SetFixedTimestep(step);
        EXPECT_EQ(system->fixed_timestep, step);
    }
}

TEST_F(PhysicInterface, RigidBodyLookupWalksTheTableInElementOrder) {
    qx::shared_ptr<qx::host::SceneNode> node = new qx::host::SceneNode(1, "n");
    qx::shared_ptr<RigidBody> first = new RigidBody();
    qx::shared_ptr<RigidBody> second = new RigidBody();
    qx::shared_ptr<BoxCollision> box = new BoxCollision();
    // Slots 0 and 1, then growth to 4 compacts them and the front insert
    // takes slot 2: element order 2, 0, 1.
    node->Attach(box.get());
    node->Attach(second.get());
    node->AttachFront(first.get());
    // Guards the setup: if element order and slot order agreed, the lookup below would pass
    // whichever of the two it followed.
    ASSERT_EQ(node->components.order[0], 2u) << "element order differs from slot order";
    // first is in slot 2 and second in slot 1. A walk by slot number would meet second before
    // first, so this result shows that the lookup follows the order array.
    EXPECT_EQ(node->GetComponent<RigidBody>(), first.get());

    node->Detach(first.get());
    EXPECT_EQ(node->GetComponent<RigidBody>(), second.get());
    node->Detach(second.get());
    // The box is still attached, so null also shows that a component of another type is not
    // returned.
    EXPECT_EQ(node->GetComponent<RigidBody>(), nullptr);
}

// No RigidBody may be made in this test, because its constructor would register the type and hide
// what is checked. The lookup must take a missing entry to mean that there is no such component,
// and return null without adding the entry.
TEST_F(PhysicInterface, RigidBodyLookupNeverRegistersTheType) {
    qx::shared_ptr<qx::host::SceneNode> node = new qx::host::SceneNode(1, "n");
    qx::shared_ptr<BoxCollision> box = new BoxCollision();
    node->Attach(box.get());
    EXPECT_EQ(node->GetComponent<RigidBody>(), nullptr);
    EXPECT_EQ(registry.FindType("qx::core::RigidBody"), nullptr);
}

// The state a body is put into before it is asked for its type. expected_queries is the number of
// times the physics stub must have been asked; 0 means that the answer came from the parameter
// block.
struct BodyTypeCase {
    const char* title;
    bool handle;
    int binding;     // 0 unbound, 1 the physics stub, 2 a transform system
    int block_type;  // -1: no block beforehand
    qx::i32 expected;
    int expected_queries;
};

// The physics system is asked only if the body has a handle and is bound to a system of the
// physics kind. A handle alone is not enough: after a removal it stays until the commit, and the
// block answers in the meantime.
TEST_F(PhysicInterface, BodyTypeComesFromTheLiveBodyOnlyWhileItExistsInItsSystem) {
    const BodyTypeCase cases[] = {
        {"never created, no block", false, 0, -1, 0, 0},
        {"never created, host set static", false, 0, 2, 2, 0},
        {"bound, not created yet", false, 1, 1, 1, 0},
        {"exists in its system", true, 1, 2, 1, 1},
        {"removed, handle awaits the commit", true, 0, 2, 2, 0},
        {"removed, no block", true, 0, -1, 0, 0},
        {"rebound to a system of another kind", true, 2, 2, 2, 0},
    };
    for (const BodyTypeCase& c : cases) {
        SCOPED_TRACE(c.title);
        qx::shared_ptr<StubPhysicSystem> physics = new StubPhysicSystem();
        qx::shared_ptr<qx::host::SceneTransformSystem> transforms =
            new qx::host::SceneTransformSystem();
        // The live answer is 1, so in the row whose block says 2 a result of 1 can only come from
        // the stub. In "bound, not created yet" the block says 1 as well, and there the query
        // count of 0 tells the two sources apart.
        physics->body_type_answer = 1;
        qx::shared_ptr<RigidBody> body = new RigidBody();
        // Skipped for -1, because GetParameters() would itself create the block that those rows
        // must start without.
        if (c.block_type >= 0) body->GetParameters()->body_type = c.block_type;
        // Binding and handle are set independently, so that a row can combine them freely, such as
        // a handle with no binding or with a transform system.
        if (c.binding == 1) Component::SetSystem(body.get(), physics.get());
        if (c.binding == 2) Component::SetSystem(body.get(), transforms.get());
        if (c.handle) body->handle = FakeHandle<qx::bullet::RigidBodyHandle>();

        EXPECT_EQ(body->GetBodyType(), c.expected);
        EXPECT_EQ(physics->body_type_queries, c.expected_queries);
        // Even the rows that start without a block have one after the question, made with the
        // default type 0, which is the answer they expect.
        if (c.expected_queries == 0) {
            EXPECT_NE(body->pending, nullptr) << "asking makes the block";
        }
        Component::SetSystem(body.get(), nullptr);
    }
}

TEST_F(PhysicInterface, PairCopiesAddNodeReferencesAndDestructionReleasesBThenA) {
    Journal journal;
    auto* a = new Traced<Node>("a", &journal);
    auto* b = new Traced<Node>("b", &journal);
    {
        // pair holds the only references to both nodes, so a and b dangle once this scope closes
        // and must not be used after it.
        CollisionPair pair;
        pair.a = a;
        pair.b = b;
        pair.contact_count = 1;
        pair.contacts[0] = Contact{{1, 2, 3}, {0, 1, 0}};
        {
            qx::vector<CollisionPair> buffer;
            buffer.push_back(pair);
            // One reference from pair and one from its copy in the buffer. An exact 2 also shows
            // that no temporary on the way into the buffer kept one.
            EXPECT_EQ(a->reference_count.load(), 2u);
            EXPECT_EQ(b->reference_count.load(), 2u);
            EXPECT_EQ(buffer[0].contacts[0].position.y, 2.0f);
        }
        // Destroying the buffer released just the copies' references; the nodes live on through
        // pair.
        EXPECT_EQ(a->reference_count.load(), 1u);
        EXPECT_TRUE(journal.empty());
    }
    // The nodes die with pair. The journal records destructions in the order they happen, so
    // releasing a first would fail here.
    EXPECT_EQ(journal, (Journal{"~b", "~a"}));
}

TEST_F(PhysicInterface, DestructionEmptiesPairsFirstThenTheListsInReverseOrder) {
    Journal journal;
    {
        // Lives in an inner scope so that its destruction is complete before the journal is
        // compared.
        qx::shared_ptr<StubPhysicSystem> system = new StubPhysicSystem();
        auto* front_node = new Traced<Node>("pair0", &journal);
        auto* back_node = new Traced<Node>("pair1", &journal);
        CollisionPair pair;
        pair.a = front_node;
        system->collision_pairs[0].push_back(pair);
        // Drops only the local reference to the first node, which its copy in the first buffer
        // keeps alive. Setting the field to null further down does the same for the second node,
        // so that the buffers alone hold both.
        pair.a = back_node;
        system->collision_pairs[1].push_back(pair);
        pair.a = nullptr;

        // One component per list, held by that list alone.
        system->created_bodies.push_back(new Traced<RigidBody>("created_bodies", &journal));
        system->deleted_bodies.push_back(new Traced<RigidBody>("deleted_bodies", &journal));
        system->dirty_bodies.push_back(new Traced<RigidBody>("dirty_bodies", &journal));
        system->created_collisions.push_back(
            new Traced<BoxCollision>("created_collisions", &journal));
        system->deleted_collisions.push_back(
            new Traced<BoxCollision>("deleted_collisions", &journal));
        system->created_joints.push_back(new Traced<D6Joint>("created_joints", &journal));
        system->deleted_joints.push_back(new Traced<D6Joint>("deleted_joints", &journal));
        system->dirty_joints.push_back(new Traced<D6Joint>("dirty_joints", &journal));
        EXPECT_TRUE(journal.empty());
    }
    // The second pair buffer goes before the first, then the eight lists from dirty_joints back to
    // created_bodies. Changing the order in which the system gives up these members shows up here.
    EXPECT_EQ(journal, (Journal{"~pair1", "~pair0", "~dirty_joints", "~deleted_joints",
                                "~created_joints", "~deleted_collisions", "~created_collisions",
                                "~dirty_bodies", "~deleted_bodies", "~created_bodies"}));
}

}  // namespace
