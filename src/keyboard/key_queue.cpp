#include "keyboard/key_queue.h"

#include <array>
#include <atomic>
#include <new>
#include <thread>

#include "platform/wake.h"

// A linked list of nodes in the manner of Vyukov's multi-producer queue: a send
// is one exchange on the tail and one store, with no loop and no lock. Nodes come
// from slabs of 256 that each sending thread carves up on its own, so a send
// allocates once per slab; a slab is freed when its last node has been retired
// by the receiver (or handed back unused when its thread ends).

namespace {

constexpr std::size_t SLAB_NODES = 256;

struct NodeSlab;

struct Node {
  std::atomic<Node*> next{nullptr};
  std::uint64_t word = 0;
  NodeSlab* slab = nullptr;  // null for a queue's own stub node
};

struct NodeSlab {
  std::atomic<std::size_t> outstanding{SLAB_NODES};  // nodes not yet retired
  std::array<Node, SLAB_NODES> nodes;
};

void release_nodes(NodeSlab* slab, std::size_t count) noexcept {
  if (slab->outstanding.fetch_sub(count, std::memory_order_acq_rel) == count) delete slab;
}

void retire(Node* node) noexcept {
  if (node->slab) release_nodes(node->slab, 1);
}

// The slab this thread is carving nodes from.
struct SlabInUse {
  NodeSlab* slab = nullptr;
  std::size_t used = 0;
  ~SlabInUse() {
    if (slab) release_nodes(slab, SLAB_NODES - used);
  }
};

thread_local SlabInUse slab_in_use;

Node* take_node() noexcept {
  SlabInUse& current = slab_in_use;
  if (!current.slab) {
    current.slab = new (std::nothrow) NodeSlab;
    if (!current.slab) return nullptr;
    current.used = 0;
  }
  Node* node = &current.slab->nodes[current.used++];
  node->slab = current.slab;
  // Once its last node is handed out the slab belongs to the receiver, which
  // may free it at any time after that node has gone through.
  if (current.used == SLAB_NODES) current.slab = nullptr;
  return node;
}

}  // namespace

struct KeyQueue {
  Node stub;
  std::atomic<Node*> tail{&stub};  // the last node sent
  Node* head = &stub;              // receiver only: the last node taken (its word is spent)

  std::atomic<bool> writers_gone{false};
  std::atomic<bool> reader_gone{false};
  std::atomic<bool> reader_sleeping{false};
  std::atomic<std::uint32_t> wake_word{0};

  KeyQueue() = default;
  KeyQueue(const KeyQueue&) = delete;
  KeyQueue& operator=(const KeyQueue&) = delete;

  // Both ends are gone, so no send is in progress: retire what is left.
  ~KeyQueue() {
    for (Node* node = head; node;) {
      Node* next = node->next.load(std::memory_order_acquire);
      retire(node);
      node = next;
    }
  }
};

namespace {

void wake_reader(KeyQueue& queue) noexcept {
  queue.wake_word.fetch_add(1, std::memory_order_release);
  wake_one(queue.wake_word);
}

// The next word if one is fully linked in.
std::optional<std::uint64_t> take(KeyQueue& queue) {
  Node* next = queue.head->next.load(std::memory_order_acquire);
  if (!next) return std::nullopt;
  const std::uint64_t word = next->word;
  retire(queue.head);
  queue.head = next;
  return word;
}

}  // namespace

struct KeyQueueWriter {
  std::shared_ptr<KeyQueue> queue;
  explicit KeyQueueWriter(std::shared_ptr<KeyQueue> q) : queue(std::move(q)) {}
  KeyQueueWriter(const KeyQueueWriter&) = delete;
  KeyQueueWriter& operator=(const KeyQueueWriter&) = delete;
  ~KeyQueueWriter() {
    queue->writers_gone.store(true, std::memory_order_seq_cst);
    wake_reader(*queue);
  }
};

struct KeyQueueReader {
  std::shared_ptr<KeyQueue> queue;
  explicit KeyQueueReader(std::shared_ptr<KeyQueue> q) : queue(std::move(q)) {}
  KeyQueueReader(const KeyQueueReader&) = delete;
  KeyQueueReader& operator=(const KeyQueueReader&) = delete;
  ~KeyQueueReader() { queue->reader_gone.store(true, std::memory_order_release); }
};

KeyChannel make_key_channel() {
  auto queue = std::make_shared<KeyQueue>();
  return KeyChannel{KeySender{std::make_shared<KeyQueueWriter>(queue)},
                    KeyReceiver{std::make_shared<KeyQueueReader>(queue)}};
}

bool send_key(const KeySender& sender, std::uint64_t word) noexcept {
  if (!sender.writer) return false;
  KeyQueue& queue = *sender.writer->queue;
  if (queue.reader_gone.load(std::memory_order_acquire)) return false;
  Node* node = take_node();
  if (!node) return false;
  node->word = word;
  node->next.store(nullptr, std::memory_order_relaxed);
  // Sequentially consistent with the receiver's "sleeping, then look at the
  // tail": either it sees this node or this send sees it sleeping.
  Node* previous = queue.tail.exchange(node, std::memory_order_seq_cst);
  previous->next.store(node, std::memory_order_release);
  if (queue.reader_sleeping.load(std::memory_order_seq_cst)) wake_reader(queue);
  return true;
}

std::optional<std::uint64_t> receive_key(const KeyReceiver& receiver) {
  KeyQueue& queue = *receiver.reader->queue;
  for (;;) {
    if (auto word = take(queue)) return word;
    if (queue.tail.load(std::memory_order_seq_cst) != queue.head) {
      // A send is between its exchange and its link; it finishes without waiting.
      std::this_thread::yield();
      continue;
    }
    if (queue.writers_gone.load(std::memory_order_seq_cst)) {
      if (queue.tail.load(std::memory_order_seq_cst) == queue.head) return std::nullopt;
      continue;
    }
    const std::uint32_t ticket = queue.wake_word.load(std::memory_order_acquire);
    queue.reader_sleeping.store(true, std::memory_order_seq_cst);
    if (queue.tail.load(std::memory_order_seq_cst) == queue.head && !queue.writers_gone.load(std::memory_order_seq_cst))
      wait_for_change(queue.wake_word, ticket);
    queue.reader_sleeping.store(false, std::memory_order_relaxed);
  }
}
