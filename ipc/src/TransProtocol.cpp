/*
 * Cuts messages into marked, numbered fragments and puts them together again from received blocks.
 * Pack copies everything into one buffer; PackParts copies just the framing and lists slices that
 * point at the message. On the way in, UnpackPieces scans a block with PeekFragment: a lone
 * fragment or an ordered run (DeliverRun) is passed on in place, while others are copied and
 * gathered in reassembly_ by OnFragment until Assemble can join them. carry_ and reassembly_
 * persist between blocks, so blocks must be fed in order of arrival.
 */
#include "ipc/TransProtocol.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "trace.h"

namespace ipc {
namespace {

constexpr char kStartMarker[4] = {'A', 'B', 'C', '\0'};
constexpr char kEndMarker[4] = {'E', 'F', 'G', '\0'};
// Layout: marker at 0, packet id at 4, fragment count at 8, index at 12, payload length at 16.
// kOverhead must equal this plus the 4-byte end marker, since PackParts and PeekFragment size
// fragments by it.
constexpr unsigned long kHeaderSize = 20;
constexpr unsigned long kMaxFragmentSize = CIpcTransProtocol::kOverhead + CIpcTransProtocol::kMaxPayload;

// Little-endian, byte by byte, so neither host order nor alignment matters: 01 02 00 00 gives 513.
// The unsigned char cast stops bytes from 0x80 up turning negative.
uint32_t ReadU32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void WriteU32(char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

bool CIpcTransProtocol::Pack(const char* data, unsigned long length, CByteBuffer& output) {
    if (!data || length == 0) return false;
    // Rounds up without adding to `length`, which could overflow: one byte more than two full
    // payloads makes 3 fragments.
    unsigned long count = length / kMaxPayload + (length % kMaxPayload ? 1 : 0);
    if (count > kMaxFragments) return false;
    const uint32_t packet_id = ++packet_id_;
    const size_t entry_size = output.size();
    try {
        // Reserving the full size first means the inserts below neither reallocate nor run out of
        // memory halfway, and a failure leaves the output's contents as they were.
        output.reserve(entry_size + length + count * kOverhead);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Each fragment goes straight into the reserved output: the payload is copied once, from
    // the caller's bytes.
    for (unsigned long index = 0; index < count; ++index) {
        unsigned long offset = index * kMaxPayload;
        unsigned long slice = std::min<unsigned long>(kMaxPayload, length - offset);
        char header[kHeaderSize];
        memcpy(header, kStartMarker, 4);
        WriteU32(header + 4, packet_id);
        WriteU32(header + 8, static_cast<uint32_t>(count));
        WriteU32(header + 12, static_cast<uint32_t>(index));
        WriteU32(header + 16, static_cast<uint32_t>(slice));
        output.insert(output.end(), header, header + kHeaderSize);
        output.insert(output.end(), data + offset, data + offset + slice);
        output.insert(output.end(), kEndMarker, kEndMarker + 4);
    }
    return true;
}

bool CIpcTransProtocol::PackParts(const char* data, unsigned long length, CByteBuffer& framing,
                                  std::vector<PipeSlice>& parts) {
    if (!data) {
        framing.clear();
        parts.clear();
        return false;
    }
    return PackParts(CPayload(data, length), framing, parts);
}

bool CIpcTransProtocol::PackParts(const CPayload& message, CByteBuffer& framing,
                                  std::vector<PipeSlice>& parts) {
    framing.clear();
    parts.clear();
    const size_t length = message.size();
    if (length == 0) return false;
    const size_t count = length / kMaxPayload + (length % kMaxPayload ? 1 : 0);
    if (count > kMaxFragments) return false;
    const uint32_t packet_id = ++packet_id_;
    // Between two payloads lie one fragment's end marker and the next one's header: one piece.
    try {
        // Sized once, because `parts` will hold pointers into it and a reallocation would leave
        // them dangling. Three fragments need pieces of 20, 24, 24 and 4 bytes, 72 in total.
        framing.resize(kHeaderSize + (count - 1) * kOverhead + 4);
        // Enough when each fragment's payload lies in one piece; a message in more pieces can make
        // the vector grow, hence the second bad_alloc handler.
        parts.reserve(2 * count + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    char* at = framing.data();
    uint32_t index = 0;
    size_t fragment_left = 0;  // payload bytes the current fragment still takes
    size_t offset = 0;
    // Runs only when payload bytes remain, so no empty fragment is opened. From the second
    // fragment on, the closing marker of the one before joins this header in a single slice.
    auto start_fragment = [&] {
        char* piece = at;
        if (index > 0) {
            memcpy(at, kEndMarker, 4);
            at += 4;
        }
        fragment_left = std::min<size_t>(kMaxPayload, length - offset);
        memcpy(at, kStartMarker, 4);
        WriteU32(at + 4, packet_id);
        WriteU32(at + 8, static_cast<uint32_t>(count));
        WriteU32(at + 12, index++);
        WriteU32(at + 16, static_cast<uint32_t>(fragment_left));
        at += kHeaderSize;
        parts.push_back({piece, static_cast<unsigned long>(at - piece)});
    };
    try {
        message.ForEachPiece([&](const char* data, size_t size) {
            // Message pieces and fragments need not line up. With P for kMaxPayload, pieces of
            // P-10 and 30 bytes give slices of P-10 and 10, then a new header, then 20.
            while (size > 0) {
                if (fragment_left == 0) start_fragment();
                const size_t take = std::min(size, fragment_left);
                parts.push_back({data, static_cast<unsigned long>(take)});
                data += take;
                size -= take;
                offset += take;
                fragment_left -= take;
            }
        });
    } catch (const std::bad_alloc&) {
        parts.clear();
        return false;
    }
    memcpy(at, kEndMarker, 4);
    parts.push_back({at, 4});
    return true;
}

bool CIpcTransProtocol::PackFragment(CByteBuffer& output, const TransFragment& fragment) {
    if (fragment.length > kMaxPayload || (fragment.length > 0 && !fragment.payload)) return false;
    const size_t old_size = output.size();
    try {
        output.resize(old_size + fragment.length + kOverhead);
    } catch (const std::bad_alloc&) {
        output.resize(old_size);
        return false;
    }
    char* p = output.data() + old_size;
    memcpy(p, kStartMarker, 4);
    WriteU32(p + 4, fragment.packet_id);
    WriteU32(p + 8, fragment.count);
    WriteU32(p + 12, fragment.index);
    WriteU32(p + 16, fragment.length);
    if (fragment.length > 0) memcpy(p + kHeaderSize, fragment.payload.get(), fragment.length);
    memcpy(p + kHeaderSize + fragment.length, kEndMarker, 4);
    return true;
}

long CIpcTransProtocol::FindHeader(const char* data, unsigned long available) {
    if (!data || available < 4) return -1;
    const char* end = data + available;
    const char* found = std::search(data, end, kStartMarker, kStartMarker + 4);
    return found == end ? -1 : static_cast<long>(found - data);
}

// Finds the next whole fragment without copying; the view points into `data`. When it returns
// false, `consumed` is what may be thrown away: 0 means more bytes are needed, otherwise the scan
// resumes that far on.
bool CIpcTransProtocol::PeekFragment(const char* data, unsigned long available, FragmentView* view,
                                     unsigned long* consumed) {
    *consumed = 0;
    if (!data || available < kOverhead) return false;
    long found = FindHeader(data, available);
    // A marker may be split across the end of the block, so the last 4 bytes are kept: 30 bytes
    // without a marker give 26 to discard.
    if (found < 0) {
        *consumed = available - 4;
        return false;
    }
    const unsigned long p = static_cast<unsigned long>(found);
    if (available - p < kOverhead) {
        *consumed = p;
        return false;
    }
    const char* header = data + p;
    uint32_t count = ReadU32(header + 8);
    uint32_t index = ReadU32(header + 12);
    uint32_t length = ReadU32(header + 16);
    // index >= count also rejects a count of 0. Just the marker and what precedes it are stepped
    // over, so a real header inside the supposed one can still be found.
    if (count > kMaxFragments || index >= count || length > kMaxPayload) {
        *consumed = p + 4;
        return false;
    }
    if (available - p - kHeaderSize < static_cast<unsigned long>(length) + 4) {
        *consumed = p;
        return false;
    }
    if (memcmp(header + kHeaderSize + length, kEndMarker, 4) != 0) {
        *consumed = p + 4;
        return false;
    }
    *view = FragmentView{ReadU32(header + 4), count, index, length, header + kHeaderSize};
    *consumed = p + kOverhead + length;
    return true;
}

bool CIpcTransProtocol::ParseFragment(const char* data, unsigned long available, TransFragment& fragment,
                                      unsigned long* consumed) {
    *consumed = 0;
    if (fragment.payload) return false;
    FragmentView view{};
    if (!PeekFragment(data, available, &view, consumed)) return false;
    // The payload is copied because the fragment may wait in reassembly_ after the block is gone.
    if (view.length > 0) {
        fragment.payload.reset(new (std::nothrow) char[view.length]);
        if (!fragment.payload) {
            *consumed = 0;
            return false;
        }
        memcpy(fragment.payload.get(), view.payload, view.length);
    }
    fragment.packet_id = view.packet_id;
    fragment.count = view.count;
    fragment.index = view.index;
    fragment.length = view.length;
    return true;
}

// Expects `data` to begin at the first fragment's marker. Returns the bytes used, or 0 with
// nothing delivered, which sends the caller to the general path.
unsigned long CIpcTransProtocol::DeliverRun(const char* data, unsigned long available,
                                            const FragmentView& first, const PieceCallback& callback) {
    // With fragments of this message already waiting, the new ones have to join them in
    // OnFragment.
    if (first.index != 0 || first.count < 2 || reassembly_.count(first.packet_id)) return 0;
    // Find every fragment first: anything out of order takes the general path.
    std::vector<PipeSlice> pieces;
    try {
        pieces.reserve(first.count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    unsigned long position = 0;
    for (uint32_t index = 0; index < first.count; ++index) {
        FragmentView view{};
        unsigned long consumed = 0;
        // A larger `consumed` means stray bytes before the marker; the run must be gapless.
        if (!PeekFragment(data + position, available - position, &view, &consumed) ||
            consumed != kOverhead + view.length || view.packet_id != first.packet_id ||
            view.count != first.count || view.index != index || view.length == 0)
            return 0;
        pieces.push_back({view.payload, view.length});
        position += consumed;
    }
    callback(CPayload(pieces.data(), pieces.size()));
    return position;
}

void CIpcTransProtocol::Unpack(const char* data, unsigned long length, const PayloadCallback& callback) {
    if (!callback) {
        UnpackPieces(data, length, nullptr);
        return;
    }
    UnpackPieces(data, length, [this, &callback](const CPayload& message) {
        if (const char* bytes = message.Contiguous(); bytes || message.empty()) {
            callback(bytes ? bytes : "", static_cast<unsigned long>(message.size()));
            return;
        }
        // A message in several pieces is copied together once, into a kept buffer.
        CBufferGuard guard(receive_pool_);
        // UnpackPieces still holds its own buffer from this pool, so a second one is taken here.
        // The guard gives it back after the callback, which must not keep the pointer.
        CByteBuffer* whole = guard.get();
        if (!whole) return;
        try {
            whole->reserve(message.size());
        } catch (const std::bad_alloc&) {
            IPC_DROP("message of %zu bytes dropped: no memory", message.size());
            return;
        }
        message.ForEachPiece(
            [whole](const char* piece, size_t size) { whole->insert(whole->end(), piece, piece + size); });
        callback(whole->data(), static_cast<unsigned long>(whole->size()));
    });
}

void CIpcTransProtocol::UnpackPieces(const char* data, unsigned long length, const PieceCallback& callback) {
    CBufferGuard guard(receive_pool_);
    CByteBuffer* work = guard.get();
    if (!work) return;
    // Without carry-over each block is parsed where it lies; with it, behind what the
    // previous block left.
    const char* bytes = data;
    size_t size = data ? length : 0;
    if (carry_over_) {
        try {
            work->swap(carry_);  // an incomplete fragment left by the previous block goes first
            carry_.clear();
            if (data && length > 0) work->insert(work->end(), data, data + length);
        } catch (const std::bad_alloc&) {
            work->clear();
            return;
        }
        bytes = work->data();
        size = work->size();
    }
    size_t position = 0;
    size_t skipped = 0;
    while (position < size) {
        unsigned long remaining = static_cast<unsigned long>(size - position);
        unsigned long consumed = 0;
        FragmentView view{};
        if (PeekFragment(bytes + position, remaining, &view, &consumed)) {
            // A message of one fragment, or of fragments that all follow in order, goes to
            // the callback from the block itself or with one copy.
            const unsigned long lead = consumed - kOverhead - view.length;  // bytes before the marker
            if (view.count == 1) {
                position += consumed;
                if (callback) callback(CPayload(view.payload, view.length));
                continue;
            }
            // DeliverRun wants the marker first, so `lead` is skipped. For 10 stray bytes and a
            // payload of 100, `consumed` is 134 and `lead` is 10.
            if (unsigned long run =
                    callback ? DeliverRun(bytes + position + lead, remaining - lead, view, callback) : 0) {
                position += lead + run;
                continue;
            }
        }
        auto fragment = std::make_shared<TransFragment>();
        if (ParseFragment(bytes + position, remaining, *fragment, &consumed)) {
            position += consumed;
            OnFragment(fragment, callback);
            continue;
        }
        // With `consumed` at 0 nothing can be discarded: more bytes are needed, or the payload
        // could not be allocated.
        if (consumed == 0 || consumed > remaining) break;
        skipped += consumed;
        if (consumed == remaining) {
            position = size;
            break;
        }
        position += consumed;
    }
    if (skipped > 0) IPC_DROP("dropped %zu bytes of a malformed block", skipped);
    const size_t rest = size - position;
    if (rest == 0) return;
    if (!carry_over_) {
        // Each block is one whole send: what is left can never be completed.
        IPC_DROP("dropped %zu bytes at the end of a block that do not make a whole fragment", rest);
    } else if (rest > kMaxFragmentSize) {
        IPC_DROP("dropped %zu trailing bytes that cannot start a fragment", rest);
    } else {
        // `bytes` lies in `data` or in `work`, not in carry_, whose storage was swapped away, so
        // source and target do not overlap.
        carry_.assign(bytes + position, bytes + size);
    }
}

// pending_bytes_ must match the fragments stored, so their lengths are subtracted while they can
// still be read.
void CIpcTransProtocol::Erase(std::map<uint32_t, FragmentMap>::iterator entry) {
    for (auto& [index, fragment] : entry->second) pending_bytes_ -= fragment->length;
    reassembly_.erase(entry);
}

void CIpcTransProtocol::OnFragment(const std::shared_ptr<TransFragment>& fragment,
                                   const PieceCallback& callback) {
    if (!fragment || !callback) return;
    if (fragment->count == 1) {
        callback(CPayload(fragment->payload.get(), fragment->length));
        return;
    }
    // Incomplete messages are bounded in number and in bytes; the oldest (lowest id) go first.
    auto victim = reassembly_.begin();
    // The byte test counts the incoming fragment in. Its own message is passed over, because
    // evicting it would make the fragment useless; when nothing else is left to evict, the loop
    // ends and the fragment is stored.
    while (victim != reassembly_.end() && (reassembly_.size() > kMaxPendingMessages ||
                                           pending_bytes_ + fragment->length > pending_byte_limit_)) {
        if (victim->first == fragment->packet_id) {
            ++victim;
            continue;
        }
        IPC_DROP("incomplete message %u evicted", victim->first);
        auto next = std::next(victim);
        Erase(victim);
        victim = next;
    }
    auto& fragments = reassembly_[fragment->packet_id];
    // The first copy wins, and its bytes are counted once.
    if (!fragments.emplace(fragment->index, fragment).second) {
        IPC_DROP("repeated fragment %u of message %u ignored", fragment->index, fragment->packet_id);
    } else {
        pending_bytes_ += fragment->length;
    }
    if (fragments.size() < fragment->count) return;
    auto entry = reassembly_.find(fragment->packet_id);
    CBufferGuard guard(receive_pool_);
    bool assembled = guard.get() && Assemble(fragments, *guard.get());
    // Comes after Assemble, because `fragments` refers into this entry, and before the callback,
    // so the finished message no longer counts as pending while it runs.
    Erase(entry);
    if (assembled) {
        callback(CPayload(guard.get()->data(), guard.get()->size()));
    } else {
        IPC_DROP("message %u with inconsistent fragments dropped", fragment->packet_id);
    }
}

bool CIpcTransProtocol::Assemble(const FragmentMap& fragments, CByteBuffer& output) {
    const size_t entry_size = output.size();
    size_t total = 0;
    uint32_t expected_index = 0;
    for (auto& [index, fragment] : fragments) {
        // Indices must run 0, 1, 2 without a gap and each fragment must state the same count.
        // Three fragments indexed 0, 1, 3 fail at the third.
        if (index != expected_index++ || !fragment || fragment->count != fragments.size()) return false;
        total += fragment->length;
    }
    if (total > kMaxMessage) return false;
    try {
        output.reserve(entry_size + total);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (auto& [index, fragment] : fragments) {
        // Zero-length fragments are refused; what was already appended is taken back, so the
        // caller's output is as it was.
        if (fragment->length == 0 || !fragment->payload) {
            output.resize(entry_size);
            return false;
        }
        output.insert(output.end(), fragment->payload.get(), fragment->payload.get() + fragment->length);
    }
    return true;
}

}  // namespace ipc
