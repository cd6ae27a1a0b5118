#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// Signals: a locked list of listeners (shared objects) that an emission calls
// with a snapshot taken under the lock. Handlers run without the lock, so they
// may emit again or change the list; a listener removed meanwhile still gets
// the running emission, one added meanwhile only later ones.
//
// The host embeds a Signal1<log_queue const&> in its log object: the layout
// {critical_section, shared_vector<IListener*>} is shared.
#include "cstl/vector"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/scoped_lock.h"
#include "foundation/shared_object.h"

namespace qx {

template <typename A>
class Signal1 {
public:
    class IListener : public shared_object {
    public:
        virtual void OnEmit(A argument) = 0;
    };

    Signal1() { lock.init(); }
    ~Signal1();
    Signal1(const Signal1&) = delete;
    Signal1& operator=(const Signal1&) = delete;

    // The list holds one reference to each connected listener.
    void Connect(IListener* listener);
    void Disconnect(IListener* listener);  // the first entry of it, if any
    // Calls every listener of the list once, in list order.
    void Emit(A argument);

    // Shared layout.
    critical_section lock;
    shared_vector<IListener*> listeners;
};

template <typename A, typename B>
class Signal2 {
public:
    class IListener : public shared_object {
    public:
        virtual void OnEmit(A first, B second) = 0;
    };

    Signal2() { lock.init(); }
    ~Signal2();
    Signal2(const Signal2&) = delete;
    Signal2& operator=(const Signal2&) = delete;

    void Connect(IListener* listener);
    void Disconnect(IListener* listener);
    void Emit(A first, B second);

    critical_section lock;
    shared_vector<IListener*> listeners;
};

// ---------------------------------------------------------------------------

namespace detail {

template <typename P>
void destroy_listener_list(critical_section& lock, shared_vector<P>& listeners) {
    listeners.clear(true);
    lock.destroy();
}

template <typename P>
void connect_listener(critical_section& lock, shared_vector<P>& listeners, P listener) {
    const scoped_lock hold(lock);
    listeners.push_back(listener);
}

template <typename P>
void disconnect_listener(critical_section& lock, shared_vector<P>& listeners, P listener) {
    const scoped_lock hold(lock);
    for (u32 i = 0; i < listeners.size(); ++i) {
        if (listeners[i] == listener) {
            listeners.erase(i);
            break;
        }
    }
}

// The snapshot has the list's capacity and one reference to each listener, so
// every listener outlives the calls even if it is disconnected meanwhile.
template <typename P>
void take_snapshot(critical_section& lock, const shared_vector<P>& listeners,
                   shared_vector<P>& snapshot) {
    const scoped_lock hold(lock);
    snapshot = listeners;
}

}  // namespace detail

template <typename A>
Signal1<A>::~Signal1() {
    detail::destroy_listener_list(lock, listeners);
}

template <typename A>
void Signal1<A>::Connect(IListener* listener) {
    detail::connect_listener(lock, listeners, listener);
}

template <typename A>
void Signal1<A>::Disconnect(IListener* listener) {
    detail::disconnect_listener(lock, listeners, listener);
}

template <typename A>
void Signal1<A>::Emit(A argument) {
    shared_vector<IListener*> snapshot;
    detail::take_snapshot(lock, listeners, snapshot);
    for (IListener* listener : snapshot) listener->OnEmit(argument);
    // The snapshot's destruction releases each reference and frees its storage.
}

template <typename A, typename B>
Signal2<A, B>::~Signal2() {
    detail::destroy_listener_list(lock, listeners);
}

template <typename A, typename B>
void Signal2<A, B>::Connect(IListener* listener) {
    detail::connect_listener(lock, listeners, listener);
}

template <typename A, typename B>
void Signal2<A, B>::Disconnect(IListener* listener) {
    detail::disconnect_listener(lock, listeners, listener);
}

template <typename A, typename B>
void Signal2<A, B>::Emit(A first, B second) {
    shared_vector<IListener*> snapshot;
    detail::take_snapshot(lock, listeners, snapshot);
    for (IListener* listener : snapshot) listener->OnEmit(first, second);
}

}  // namespace qx
