// The ordered set behind each list of the in-process rank index: a B+ tree whose inner nodes count the
// keys below each child, so that a key's ordinal and the key at an ordinal take one walk from the root.
//
// A red-black tree of a million players walks some twenty nodes per lookup, each a cache miss of its
// own, and a save takes two such walks (out of its old place, into its new one) under the lock every
// save passes. Here a node holds up to 64 keys or children side by side: the upper levels stay in cache,
// and each node below is asked for whole as soon as the walk knows it, so that its search waits for
// memory about once instead of at each step. Nodes split when full on the way down and merge with a
// neighbour when a quarter full or less, so the tree stays shallow whatever the order of inserts and
// erases. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pairpile::server {

// Where a player stands: higher level first, then more stars, then the earlier arrival (smaller
// `reached`); the storage key last keeps the keys of different players apart.
struct OrderKey {
    std::int64_t level = 0;
    std::int64_t star = 0;
    std::int64_t reached = 0;
    std::int64_t key = 0;
    bool operator==(const OrderKey&) const = default;
};

// Whether `a` comes before `b`.
inline bool comesBefore(const OrderKey& a, const OrderKey& b) {
    if (a.level != b.level) return a.level > b.level;
    if (a.star != b.star) return a.star > b.star;
    if (a.reached != b.reached) return a.reached < b.reached;
    return a.key < b.key;
}

class OrderTree {
    struct Node;
    struct Leaf;
    struct Inner;

public:
    OrderTree();
    ~OrderTree();
    OrderTree(const OrderTree&) = delete;
    OrderTree& operator=(const OrderTree&) = delete;

    std::size_t size() const { return size_; }
    void clear();
    // How many keys have a better score (level and stars) than the inserted one; nothing when the key is
    // in already (then nothing changes). That comes from the walk that inserts, unless the keys of its
    // score run on into the leaf before: then one more walk finds where they start.
    std::optional<std::size_t> insert(const OrderKey& key);
    // False when the key is not in.
    bool erase(const OrderKey& key);
    bool contains(const OrderKey& key) const;
    // How many keys come before `key`, whether it is in or not.
    std::size_t rank(const OrderKey& key) const;

    // A place in the order; past the end once it has no key.
    class Cursor {
    public:
        bool atEnd() const { return leaf_ == nullptr; }
        const OrderKey& operator*() const;
        Cursor& operator++();

    private:
        friend class OrderTree;
        Cursor(const Leaf* leaf, int at) : leaf_(leaf), at_(at) {}
        const Leaf* leaf_;
        int at_;
    };
    // The key at 0-based `ordinal`, past the end when there are no more keys than that.
    Cursor at(std::size_t ordinal) const;

private:
    static void destroy(Node* node);
    // Asks memory for the whole of a node about to be searched.
    static void prefetch(const Node* node);
    // Splits the full child `i` of `parent`, which has room for one more.
    static void split(Inner& parent, int i);
    // Merges the child `i` of `parent` with a neighbour when both fit in one node; whether it did.
    static bool merge(Inner& parent, int i);

    Node* root_;
    std::size_t size_ = 0;
};

}  // namespace pairpile::server
