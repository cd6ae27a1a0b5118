#pragma once
// qx::core::ChangeListMembership: which components one change list holds,
// answered without walking the list. A frame may report hundreds of
// thousands of components, and "is it listed already?" for each report must
// not cost a pass over everything reported before it.
//
// The list stays the record (its order is the order of the reports); the set
// only mirrors it. Others empty or shorten the lists directly (the commit,
// test stand-ins), so the mirror checks it still matches before each answer:
// the entries of a list are unique, so a different size or a last entry the
// set does not know means the list was edited elsewhere, and the set is
// refilled from it once. While the set cannot hold the whole list (no memory
// for its table) the answers come from walking the list instead.
#include "core/pointer_set.h"
#include "cstl/vector"

namespace qx::core {

class ChangeListMembership {
public:
    template <typename P>
    bool Contains(const shared_vector<P>& list, P element) {
        if (Follow(list)) return members_.contains(element);
        for (P entry : list) {
            if (entry == element) return true;
        }
        return false;
    }

    // Adds element at the end, with the list's reference, unless it is listed.
    template <typename P>
    void Append(shared_vector<P>& list, P element) {
        if (Contains(list, element)) return;
        const u32 before = list.size();
        list.push_back(element);
        // A set that cannot take it no longer matches the list: the next
        // answer refills it, or walks the list.
        if (list.size() != before) members_.insert(element);
    }

    // Takes element out (releasing the list's reference), keeping the order
    // of the rest; false when it is not listed.
    template <typename P>
    bool Erase(shared_vector<P>& list, P element) {
        if (!Contains(list, element)) return false;
        // Entries taken out again are mostly recent ones: search from the end.
        for (u32 at = list.size(); at-- > 0;) {
            if (list[at] != element) continue;
            list.erase(at);
            members_.erase(element);
            return true;
        }
        return false;
    }

private:
    // Whether the set mirrors the list, refilling it when it does not.
    template <typename P>
    bool Follow(const shared_vector<P>& list) {
        const bool same = members_.size() == list.size() &&
                          (list.empty() || members_.contains(list[list.size() - 1]));
        if (same) return true;
        members_.clear();
        for (P entry : list) {
            if (!members_.insert(entry)) {
                members_.clear();
                return false;
            }
        }
        return true;
    }

    PointerSet members_;
};

}  // namespace qx::core
