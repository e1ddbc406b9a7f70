// Inner node child i holds the keys from lows[i] (a lower bound: stale after erases, never wrong) up to
// lows[i + 1]; lows[0] is the parent's business. Leaves are linked in order for walking a slice.
#include "order_tree.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace pairpile::server {

namespace {

// Keeps a sorted set of keys in a B+ tree whose inner nodes count the keys below each child, so a
// key's rank and the key at a given ordinal are both found in one walk from the root. Insert
// splits full nodes on the way down; erase merges sparse ones on the way back up. Both must keep
// counts, lows and the leaf links in step, because rank, at and the cursor rely on them. The tree
// takes no lock, so callers must keep changes apart from other calls.
constexpr int capacity = 64;  // keys of a leaf, children of an inner node
constexpr int maxDepth = 32;  // far above what merging lets a tree of any size reach

struct Before {
    bool operator()(const OrderKey& a, const OrderKey& b) const { return comesBefore(a, b); }
};

}  // namespace

// There is no virtual destructor: `leaf` tells which derived type a node is, and every cast and
// delete depends on it. Only the first n entries of a node's arrays mean anything.
struct OrderTree::Node {
    bool leaf;
    int n = 0;
};

struct OrderTree::Leaf : Node {
    Leaf() : Node{true} {}
    Leaf* next = nullptr;
    std::array<OrderKey, capacity> keys;

    // The first key not before `key`, or the end of the used part; callers must check for the end
    // before reading it.
    const OrderKey* find(const OrderKey& key) const {
        return std::lower_bound(keys.data(), keys.data() + n, key, Before{});
    }
};

struct OrderTree::Inner : Node {
    Inner() : Node{false} {}
    std::array<std::size_t, capacity> counts;  // keys under each child
    std::array<OrderKey, capacity> lows;
    std::array<Node*, capacity> kids;

    // The last child whose low is not after the key. The search starts at lows[1], so a key before
    // all bounds goes to child 0. With bounds 10 and 20 in lows[1] and lows[2], key 5 goes to
    // child 0, 10 to child 1 and 25 to child 2.
    int childFor(const OrderKey& key) const {
        return static_cast<int>(std::upper_bound(lows.data() + 1, lows.data() + n, key, Before{}) - lows.data()) - 1;
    }
    // Makes a gap at i in all three arrays, which the caller must fill. Needs n < capacity. The
    // ranges overlap towards the right, hence the backward moves.
    void openAt(int i) {
        std::move_backward(kids.data() + i, kids.data() + n, kids.data() + n + 1);
        std::move_backward(counts.data() + i, counts.data() + n, counts.data() + n + 1);
        std::move_backward(lows.data() + i, lows.data() + n, lows.data() + n + 1);
        ++n;
    }
    void closeAt(int i) {
        std::move(kids.data() + i + 1, kids.data() + n, kids.data() + i);
        std::move(counts.data() + i + 1, counts.data() + n, counts.data() + i);
        std::move(lows.data() + i + 1, lows.data() + n, lows.data() + i);
        --n;
    }
};

OrderTree::OrderTree() : root_(new Leaf) {}

OrderTree::~OrderTree() { destroy(root_); }

// The cast to the real type must come before the delete, and the children go before the node that
// points to them.
void OrderTree::destroy(Node* node) {
    if (node->leaf) {
        delete static_cast<Leaf*>(node);
        return;
    }
    auto* inner = static_cast<Inner*>(node);
    for (int i = 0; i < inner->n; ++i) destroy(inner->kids[i]);
    delete inner;
}

// Asks for all the cache lines of a node at once, before its search touches them one after
// another. The node's kind is not known yet, so the larger size is used; a prefetch is only a hint
// and does not fault past the end of a smaller node.
void OrderTree::prefetch(const Node* node) {
    constexpr std::size_t bytes = std::max(sizeof(Leaf), sizeof(Inner));
    const auto* start = reinterpret_cast<const char*>(node);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(start + at);
}

// The fresh leaf is allocated first, so a failed allocation leaves the old tree whole.
void OrderTree::clear() {
    auto* fresh = new Leaf;
    destroy(root_);
    root_ = fresh;
    size_ = 0;
}

// The new node is made before anything changes: when that throws, the tree is as it was.
void OrderTree::split(Inner& parent, int i) {
    Node* child = parent.kids[i];
    constexpr int half = capacity / 2;
    Node* right = nullptr;
    OrderKey low;
    std::size_t moved = 0;
    if (child->leaf) {
        auto& left = *static_cast<Leaf*>(child);
        auto* made = new Leaf;
        std::copy(left.keys.data() + half, left.keys.data() + left.n, made->keys.data());
        made->n = left.n - half;
        left.n = half;
        made->next = left.next;
        left.next = made;
        low = made->keys[0];
        moved = static_cast<std::size_t>(made->n);
        right = made;
    } else {
        auto& left = *static_cast<Inner*>(child);
        auto* made = new Inner;
        const int count = left.n - half;
        std::copy(left.kids.data() + half, left.kids.data() + left.n, made->kids.data());
        std::copy(left.counts.data() + half, left.counts.data() + left.n, made->counts.data());
        std::copy(left.lows.data() + half, left.lows.data() + left.n, made->lows.data());
        made->n = count;
        left.n = half;
        low = made->lows[0];
        moved = std::accumulate(made->counts.data(), made->counts.data() + count, std::size_t{0});
        right = made;
    }
    parent.openAt(i + 1);
    parent.kids[i + 1] = right;
    parent.lows[i + 1] = low;
    parent.counts[i + 1] = moved;
    // The keys only changed sides, so the parent's total stays the same.
    parent.counts[i] -= moved;
}

// Joins child i with its right neighbour, or with the left one when i is the last child. Returns
// false and changes nothing when there is no neighbour or the two exceed one node: 16 + 48 entries
// fit, 16 + 49 do not.
bool OrderTree::merge(Inner& parent, int i) {
    if (parent.n < 2) return false;
    const int a = i + 1 < parent.n ? i : i - 1;
    const int b = a + 1;
    Node* left = parent.kids[a];
    Node* right = parent.kids[b];
    if (left->n + right->n > capacity) return false;
    if (left->leaf) {
        auto& l = *static_cast<Leaf*>(left);
        auto* r = static_cast<Leaf*>(right);
        std::copy(r->keys.data(), r->keys.data() + r->n, l.keys.data() + l.n);
        l.n += r->n;
        // The link must skip the right leaf before it is deleted, or a slice walk would step into
        // freed memory.
        l.next = r->next;
        delete r;
    } else {
        auto& l = *static_cast<Inner*>(left);
        auto* r = static_cast<Inner*>(right);
        std::copy(r->kids.data(), r->kids.data() + r->n, l.kids.data() + l.n);
        std::copy(r->counts.data(), r->counts.data() + r->n, l.counts.data() + l.n);
        std::copy(r->lows.data(), r->lows.data() + r->n, l.lows.data() + l.n);
        // Searches skip a node's lows[0], but here that entry lands at a later index and starts to
        // steer them, so it must be a true bound.
        l.lows[l.n] = parent.lows[b];  // the right node's first child starts where the parent said
        l.n += r->n;
        delete r;
    }
    parent.counts[a] += parent.counts[b];
    parent.closeAt(b);
    return true;
}

// Returns how many keys have a better score than the new one, or nothing when the key is already
// there.
std::optional<std::size_t> OrderTree::insert(const OrderKey& key) {
    // A full root goes under a new one and is split by the loop below. This is the only way the
    // tree grows taller, so all leaves stay at the same depth.
    if (root_->n == capacity) {
        auto* top = new Inner;
        top->n = 1;
        top->kids[0] = root_;
        top->counts[0] = size_;
        top->lows[0] = key;
        root_ = top;
    }
    std::array<std::pair<Inner*, int>, maxDepth> path;
    int depth = 0;
    std::size_t before = 0;
    Node* node = root_;
    while (!node->leaf) {
        if (depth == maxDepth) throw std::length_error("rank index: tree too deep");
        auto& inner = *static_cast<Inner*>(node);
        int i = inner.childFor(key);
        // Splitting before stepping down means each node entered has room, so a split never has to
        // travel back up.
        if (inner.kids[i]->n == capacity) {
            split(inner, i);
            if (!comesBefore(key, inner.lows[i + 1])) ++i;
        }
        // Adds the keys under all children left of the chosen one to those already passed.
        before = std::accumulate(inner.counts.data(), inner.counts.data() + i, before);
        path[depth++] = {&inner, i};
        node = inner.kids[i];
        prefetch(node);
    }
    auto& leaf = *static_cast<Leaf*>(node);
    auto* at = const_cast<OrderKey*>(leaf.find(key));
    auto* end = leaf.keys.data() + leaf.n;
    // The counts along the path are not touched yet, so a duplicate needs nothing undone.
    if (at != end && *at == key) return std::nullopt;
    // The keys of the same score just before it in this leaf; when they reach its start, more may lie before.
    const OrderKey* first = at;
    while (first != leaf.keys.data() && first[-1].level == key.level && first[-1].star == key.star) --first;
    // With 64 keys before this leaf, slot 5 and two equal scores just ahead, the answer is 69 - 2
    // = 67. If the run reaches the leaf's first slot instead, only a second walk through rank can
    // find its start.
    const bool startFound = first != leaf.keys.data() || before == 0;
    const auto ordinal = before + static_cast<std::size_t>(at - leaf.keys.data());
    const auto sameScore = static_cast<std::size_t>(at - first);
    std::move_backward(at, end, end + 1);
    *at = key;
    ++leaf.n;
    for (int d = 0; d < depth; ++d) ++path[d].first->counts[path[d].second];
    ++size_;
    if (startFound) return ordinal - sameScore;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    return rank({key.level, key.star, lowest, lowest});
}

// Returns false, with nothing changed, when the key is absent.
bool OrderTree::erase(const OrderKey& key) {
    std::array<std::pair<Inner*, int>, maxDepth> path;
    int depth = 0;
    Node* node = root_;
    while (!node->leaf) {
        if (depth == maxDepth) throw std::length_error("rank index: tree too deep");
        auto& inner = *static_cast<Inner*>(node);
        const int i = inner.childFor(key);
        path[depth++] = {&inner, i};
        node = inner.kids[i];
        prefetch(node);
    }
    auto& leaf = *static_cast<Leaf*>(node);
    auto* at = const_cast<OrderKey*>(leaf.find(key));
    auto* end = leaf.keys.data() + leaf.n;
    if (at == end || !(*at == key)) return false;
    std::move(at + 1, end, at);
    --leaf.n;
    for (int d = 0; d < depth; ++d) --path[d].first->counts[path[d].second];
    --size_;
    // Bottom up, as long as a node is a quarter full or less and fits with a neighbour.
    for (int d = depth - 1; d >= 0; --d) {
        auto& [parent, i] = path[d];
        // Without a merge the parent keeps its number of children, so nothing further up needs a
        // look.
        if (parent->kids[i]->n > capacity / 4 || !merge(*parent, i)) break;
    }
    // A root with a single child adds a level for nothing. Only the root itself is deleted; its
    // child takes over.
    while (!root_->leaf && root_->n == 1) {
        auto* top = static_cast<Inner*>(root_);
        root_ = top->kids[0];
        delete top;
    }
    return true;
}

bool OrderTree::contains(const OrderKey& key) const {
    const Node* node = root_;
    while (!node->leaf) {
        const auto& inner = *static_cast<const Inner*>(node);
        node = inner.kids[inner.childFor(key)];
        prefetch(node);
    }
    const auto& leaf = *static_cast<const Leaf*>(node);
    const auto* at = leaf.find(key);
    return at != leaf.keys.data() + leaf.n && *at == key;
}

// Counts the keys before `key`, which need not be in the tree itself.
std::size_t OrderTree::rank(const OrderKey& key) const {
    std::size_t before = 0;
    const Node* node = root_;
    while (!node->leaf) {
        const auto& inner = *static_cast<const Inner*>(node);
        const int i = inner.childFor(key);
        before = std::accumulate(inner.counts.data(), inner.counts.data() + i, before);
        node = inner.kids[i];
        prefetch(node);
    }
    const auto& leaf = *static_cast<const Leaf*>(node);
    return before + static_cast<std::size_t>(leaf.find(key) - leaf.keys.data());
}

// With child counts 30 and 40, ordinal 35 skips the first child and becomes 5 in the second. An
// ordinal past the last key gives the end cursor.
OrderTree::Cursor OrderTree::at(std::size_t ordinal) const {
    if (ordinal >= size_) return {nullptr, 0};
    const Node* node = root_;
    while (!node->leaf) {
        const auto& inner = *static_cast<const Inner*>(node);
        int i = 0;
        while (ordinal >= inner.counts[i]) ordinal -= inner.counts[i++];
        node = inner.kids[i];
        prefetch(node);
    }
    return {static_cast<const Leaf*>(node), static_cast<int>(ordinal)};
}

// Must not be called on an end cursor, which has no leaf.
const OrderKey& OrderTree::Cursor::operator*() const { return leaf_->keys[at_]; }

// A leaf may be empty for a while (when its neighbours were too full to take it in): it is skipped.
OrderTree::Cursor& OrderTree::Cursor::operator++() {
    // Past the last leaf this ends as {nullptr, 0}, just like the end cursor from at(). The cursor
    // holds a plain leaf pointer, so the tree must not change during a walk.
    ++at_;
    while (leaf_ && at_ >= leaf_->n) {
        leaf_ = leaf_->next;
        at_ = 0;
    }
    return *this;
}

}  // namespace pairpile::server
