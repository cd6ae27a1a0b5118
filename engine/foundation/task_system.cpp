#include "foundation/task_system.h"

#include <cstring>

#include "cstl/heap_allocator"
#include "cstl/vector"
#include "foundation/platform/atomic.h"
#include "foundation/platform/scoped_lock.h"
#include "foundation/platform/thread.h"
#include "foundation/task_kinds.h"
#include "foundation/task_profile.h"

namespace qx {

task_system* g_task_system = nullptr;

namespace {

// Affinity 255 is any worker and never changes; with no workers nothing is
// clamped. A value read as signed 8-bit that is not below worker_count (values
// 128 to 254 read as negative and widen to huge numbers) names the last worker.
u8 clamp_affinity(u8 affinity, u32 worker_count) {
    if (worker_count == 0 || affinity == task::any_worker) return affinity;
    const u32 widened = static_cast<u32>(static_cast<i32>(static_cast<i8>(affinity)));
    return widened < worker_count ? affinity : static_cast<u8>(worker_count - 1);
}

// Takes every record of list that waits for waited out of it, in list order:
// bind(record) first, so that erasing the record does not drop the last
// reference to its task, then the erase (which may shrink the list). The tasks
// go to ready and are posted only after the walk: a task that runs at once
// walks, erases and may compact this same list. A task whose bind failed is
// destroyed unrun by the erase. One that ready has no room for is handed to
// drop (bound, its record gone), and the walk starts over, since dropping it
// finishes its set and that may change this list.
template <typename Record, typename Waited, typename Bind, typename Drop>
void take_deferred(indexed_vector<Record>& list, const Waited* waited, Bind bind, Drop drop,
                   vector<task*>& ready) {
    for (u32 i = 0; i < list.count;) {
        Record& record = list[i];
        if (record.waited != waited) {
            ++i;
            continue;
        }
        task* bound = bind(record) ? record.task.get() : nullptr;
        const u32 before = ready.size();
        if (bound) ready.push_back(bound);
        const bool kept = ready.size() != before;
        list.erase(i);
        if (bound && !kept) {
            drop(bound);
            i = 0;
        }
    }
}

// Removes element index like indexed_vector::erase, but keeps the storage.
void erase_keeping_storage(indexed_vector<task*>& list, u32 index) {
    const u32 slot = list.order[index];
    std::memmove(list.order + index, list.order + index + 1,
                 std::size_t{list.count - index - 1} * sizeof(u32));
    --list.count;
    list.order[list.count] = slot;
}

}  // namespace

task_system::task_system() {
    lock.init();
    work_available.init();
    task_finished.init();
}

task_system::~task_system() {
    {
        const scoped_lock hold(lock);
        while (task* t = take_front(queue)) t->release();
        queue.clear(true);
        running.clear(true);
        deferred_by_set.clear(true);
        deferred_by_task.clear(true);
        set_dependencies.clear(true);
        for (pending_set_node* node = pending_sets.head; node;) {
            pending_set_node* next = node->next;
            node->set->release();
            DefaultHeapAllocator::free(node);
            node = next;
        }
        pending_sets = {};
    }
    lock.destroy();
}

bool task_system::bind_task(task* t, task_set* set, u8 affinity, u8 priority) {
    affinity = clamp_affinity(affinity, worker_count);
    // Counted first: a set that could not be listed leaves the task untouched
    // for the caller to drop, and the set as it was.
    if (set && !register_set(set)) return false;
    t->add_ref();
    t->affinity = affinity;
    t->parent = set;
    t->priority = static_cast<i8>(priority);
    return true;
}

bool task_system::register_set(task_set* set) {
    const scoped_lock hold(lock);
    if (!is_pending(set)) {
        auto* node = static_cast<pending_set_node*>(
            DefaultHeapAllocator::allocate(sizeof(pending_set_node)));
        if (!node) return false;
        set->add_ref();
        *node = {set, pending_sets.tail, nullptr};
        if (pending_sets.tail) {
            pending_sets.tail->next = node;
        } else {
            pending_sets.head = node;
        }
        pending_sets.tail = node;
        ++pending_sets.count;
    }
    // Raised before the lock is left: finish_set decides under this lock whether
    // the set is done, so a registration can never slip between its count
    // reaching 0 and the set leaving the list.
    atomic_add(&set->pending, 1);
    return true;
}

void task_system::bind_and_post(task* t, task_set* set, u8 affinity, u8 priority) {
    if (bind_task(t, set, affinity, priority)) {
        post(t);
    } else {
        t->destroy();
    }
}

void task_system::post(task* t) {
    if (worker_count == 0) {
        {
            const scoped_lock hold(lock);
            running.push_back(t);
        }
        execute(t);
    } else if (atomic_load(&workers[0].running) == 1) {
        dispatch(t);
    } else {
        discard(t);
    }
}

void task_system::dispatch(task* t) {
    const bool any_worker = t->affinity == task::any_worker;
    indexed_vector<task*>* list = &queue;
    if (!any_worker) {
        // Indexed unsigned: binding keeps a pinned affinity below worker_count,
        // also with more than 128 workers, where a signed read would go negative.
        worker& target = workers[t->affinity];
        if (target.thread_id == current_thread_id()) {
            {
                const scoped_lock hold(lock);
                running.push_back(t);
            }
            execute(t);
            return;
        }
        list = &target.queue;
    }
    bool queued;
    {
        const scoped_lock hold(lock);
        queued = enqueue_by_priority(*list, t);
    }
    if (!queued) {
        discard(t);
        return;
    }
    if (any_worker) {
        work_available.wake_one();
    } else {
        work_available.wake_all();  // each worker looks whether the task is its own
    }
}

bool task_system::enqueue_by_priority(indexed_vector<task*>& list, task* t) {
    u32 index = list.count;
    while (index > 0 && list[index - 1]->priority < t->priority) --index;
    const u32 before = list.count;
    list.insert(index, t);
    return list.count != before;
}

void task_system::execute(task* t) {
    profile_begin(t->profile_id);
    t->run();
    profile_end(t->profile_id);

    {
        const scoped_lock hold(lock);
        vector<task*> ready;
        take_deferred(
            deferred_by_task, t,
            [&](deferred_on_task& record) {
                return bind_task(record.task.get(), t->parent, record.affinity, record.priority);
            },
            [&](task* dropped) { discard(dropped); }, ready);
        for (task* next : ready) post(next);

        for (u32 i = 0; i < running.count;) {
            if (running[i] == t) {
                erase_keeping_storage(running, i);
            } else {
                ++i;
            }
        }
    }

    if (t->parent) finish_set(t->parent);
    task_finished.wake_all();
    t->release();
}

void task_system::finish_set(task_set* set) {
    if (atomic_sub(&set->pending, 1) != 1) return;

    const scoped_lock hold(lock);
    // The set is done only while its count reads 0 under this lock. A task
    // registered since the count reached 0 (by another thread, or a deferred
    // task below whose parent is this same set) keeps it pending, and that
    // task's own finish completes the set: its remaining deferred tasks, its
    // dependents and its leaving the pending list all wait for it.
    const auto counts_again = [set] { return atomic_load(&set->pending) != 0; };
    if (counts_again()) return;

    vector<task*> ready;
    take_deferred(
        deferred_by_set, set,
        [&](deferred_on_set& record) {
            return bind_task(record.task.get(), record.parent.get(), record.affinity,
                             record.priority);
        },
        [&](task* dropped) { discard(dropped); }, ready);
    for (task* next : ready) post(next);
    if (counts_again()) return;

    vector<task_set*> dependents;
    for (u32 i = 0; i < set_dependencies.count;) {
        if (set_dependencies[i].set != set) {
            ++i;
            continue;
        }
        task_set* dependent = set_dependencies[i].dependent;
        const u32 before = dependents.size();
        dependents.push_back(dependent);
        set_dependencies.erase(i);
        if (dependents.size() == before) {
            // No room to note it: finish it now, then walk again from the
            // front, since that finish may have changed the records.
            finish_set(dependent);
            i = 0;
        }
    }
    for (task_set* dependent : dependents) finish_set(dependent);
    if (counts_again()) return;

    remove_pending_set(set);
}

void task_system::remove_pending_set(task_set* set) {
    for (pending_set_node* node = pending_sets.head; node;) {
        pending_set_node* next = node->next;
        if (node->set == set) {
            (node->previous ? node->previous->next : pending_sets.head) = node->next;
            (node->next ? node->next->previous : pending_sets.tail) = node->previous;
            --pending_sets.count;
            node->set->release();
            DefaultHeapAllocator::free(node);
        }
        node = next;
    }
}

bool task_system::run_one(task_set* set) {
    if (queue.count == 0) return false;
    task* t = nullptr;
    if (set) {
        for (u32 i = 0; i < queue.count; ++i) {
            if (queue[i]->parent == set) {
                t = queue[i];
                queue.erase(i);
                break;
            }
        }
    }
    if (!t) t = take_front(queue);
    running.push_back(t);
    // The caller's lock, held once, is let go only while the task runs: the
    // pair brackets a gap in the caller's scope, it does not open one.
    lock.leave();
    execute(t);
    lock.enter();
    return true;
}

void task_system::wait(task_set* set) {
    const scoped_lock hold(lock);
    while (is_pending(set)) {
        if (!run_one(set)) task_finished.sleep(lock);
    }
}

shared_ptr<future_state<void>> task_system::post_call(stored_call* call, u8 affinity, u8 priority) {
    shared_ptr<future_state<void>> future = *call->get_future();
    task* t = new stored_call_task(call);
    if (!t) {
        // Dropped unrun, as the task would have deleted it; whoever holds the
        // future sees it done and does not wait for ever.
        mark_dropped(*call);
        delete call;
        return future;
    }
    bind_and_post(t, nullptr, affinity, priority);  // without a set binding cannot fail
    return future;
}

void task_system::discard(task* t) {
    task_set* set = t->parent;
    t->destroy();
    if (set) finish_set(set);
    task_finished.wake_all();
}

task* task_system::take_front(indexed_vector<task*>& list) {
    if (list.count == 0) return nullptr;
    task* front = list[0];
    erase_keeping_storage(list, 0);
    return front;
}

bool task_system::is_pending(const task_set* set) const {
    for (const pending_set_node* node = pending_sets.head; node; node = node->next) {
        if (node->set == set) return true;
    }
    return false;
}

bool wait_task_set(task_set* set, bool wait) {
    if (wait) {
        g_task_system->wait(set);
        return true;
    }
    return atomic_load(&set->pending) == 0;
}

}  // namespace qx
