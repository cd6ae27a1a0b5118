#include "foundation/task_system.h"

#include <cstring>

#include "cstl/heap_allocator"
#include "cstl/vector"
#include "foundation/platform/atomic.h"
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
// walks, erases and may compact this same list.
template <typename Record, typename Waited, typename Bind>
void take_deferred(indexed_vector<Record>& list, const Waited* waited, Bind bind, vector<task*>& ready) {
    for (u32 i = 0; i < list.count;) {
        Record& record = list[i];
        if (record.waited != waited) {
            ++i;
            continue;
        }
        bind(record);
        ready.push_back(record.task.get());
        list.erase(i);
    }
}

// Removes element index like indexed_vector::erase, but keeps the storage.
void erase_keeping_storage(indexed_vector<task*>& list, u32 index) {
    const u32 slot = list.order[index];
    std::memmove(list.order + index, list.order + index + 1, std::size_t{list.count - index - 1} * sizeof(u32));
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
    lock.enter();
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
    lock.leave();
    lock.destroy();
}

void task_system::bind_task(task* t, task_set* set, u8 affinity, u8 priority) {
    affinity = clamp_affinity(affinity, worker_count);
    t->add_ref();
    t->affinity = affinity;
    t->parent = set;
    t->priority = static_cast<i8>(priority);
    if (set) register_set(set);
}

void task_system::register_set(task_set* set) {
    lock.enter();
    if (!is_pending(set)) {
        auto* node = static_cast<pending_set_node*>(DefaultHeapAllocator::allocate(sizeof(pending_set_node)));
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
    lock.leave();
}

void task_system::post(task* t) {
    if (worker_count == 0) {
        lock.enter();
        running.push_back(t);
        lock.leave();
        execute(t);
    } else if (atomic_load(&workers[0].running) == 1) {
        dispatch(t);
    } else {
        discard(t);
    }
}

void task_system::dispatch(task* t) {
    if (t->affinity == task::any_worker) {
        lock.enter();
        enqueue_by_priority(queue, t);
        lock.leave();
        work_available.wake_one();
        return;
    }
    // Indexed unsigned: binding keeps a pinned affinity below worker_count,
    // also with more than 128 workers, where a signed read would go negative.
    worker& target = workers[t->affinity];
    if (target.thread_id == current_thread_id()) {
        lock.enter();
        running.push_back(t);
        lock.leave();
        execute(t);
        return;
    }
    lock.enter();
    enqueue_by_priority(target.queue, t);
    lock.leave();
    work_available.wake_all();  // each worker looks whether the task is its own
}

void task_system::enqueue_by_priority(indexed_vector<task*>& list, task* t) {
    u32 index = list.count;
    while (index > 0 && list[index - 1]->priority < t->priority) --index;
    list.insert(index, t);
}

void task_system::execute(task* t) {
    profile_begin(t->profile_id);
    t->run();
    profile_end(t->profile_id);

    lock.enter();
    vector<task*> ready;
    take_deferred(
        deferred_by_task, t,
        [&](deferred_on_task& record) {
            bind_task(record.task.get(), t->parent, record.affinity, record.priority);
        },
        ready);
    for (task* next : ready) post(next);

    for (u32 i = 0; i < running.count;) {
        if (running[i] == t) {
            erase_keeping_storage(running, i);
        } else {
            ++i;
        }
    }
    lock.leave();

    if (t->parent) finish_set(t->parent);
    task_finished.wake_all();
    t->release();
}

void task_system::finish_set(task_set* set) {
    if (atomic_sub(&set->pending, 1) != 1) return;

    lock.enter();
    // A task registered since the count reached 0 keeps the set pending; its
    // own finish completes the set.
    if (atomic_load(&set->pending) != 0) {
        lock.leave();
        return;
    }

    vector<task*> ready;
    take_deferred(
        deferred_by_set, set,
        [&](deferred_on_set& record) {
            bind_task(record.task.get(), record.parent.get(), record.affinity, record.priority);
        },
        ready);
    for (task* next : ready) post(next);

    vector<task_set*> dependents;
    for (u32 i = 0; i < set_dependencies.count;) {
        if (set_dependencies[i].set != set) {
            ++i;
            continue;
        }
        dependents.push_back(set_dependencies[i].dependent);
        set_dependencies.erase(i);
    }
    for (task_set* dependent : dependents) finish_set(dependent);

    remove_pending_set(set);
    lock.leave();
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
    lock.leave();
    execute(t);
    lock.enter();
    return true;
}

void task_system::wait(task_set* set) {
    lock.enter();
    while (is_pending(set)) {
        if (!run_one(set)) task_finished.sleep(lock);
    }
    lock.leave();
}

shared_ptr<future_state<void>> task_system::post_call(stored_call* call, u8 affinity, u8 priority) {
    shared_ptr<future_state<void>> future = *call->get_future();
    task* t = new stored_call_task(call);
    bind_task(t, nullptr, affinity, priority);
    post(t);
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
