// The terminal's key decoder under any byte stream, fed as the backend feeds
// it: never more bytes than the queue has room for, in pieces the input
// chooses, with codes taken out and the escape wait running out between
// them. The input: bytes of even position steer, bytes of odd position are
// what the terminal sent.
//
// What must hold: the queue never overruns, so nothing fed within the room
// is lost; a piece yields at most KEY_CODES_PER_BYTE codes a byte; an
// extended key's two codes always come together; and the decoder is never
// stuck: once the wait has run out, a plain key comes through as itself.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "terminal_codec.h"

namespace {

constexpr int PIECE_MAX = 16;

KeyDecoder decoder;
KeyDecoder alone; // the same decoder fed the same piece from an empty queue

void CheckQueue(const KeyDecoder &keys) {
  Check(keys.queueCount >= 0 && keys.queueCount <= KEY_QUEUE_CAPACITY);
  Check(keys.queueStart >= 1 && keys.queueStart <= KEY_QUEUE_CAPACITY);
}

// Takes up to `count` codes; an extended key's second code is always there.
void TakeCodes(int count) {
  for (int i = 0; i < count; ++i) {
    int code = -1;
    if (!KeyDecoderNext(decoder, code)) return;
    Check(code >= 0 && code <= 255);
    if (code == KEY_EXTENDED) {
      int scan = -1;
      Check(KeyDecoderNext(decoder, scan));
      Check(scan > 0 && scan <= 255);
    }
  }
}

void Drain() {
  int code;
  while (KeyDecoderNext(decoder, code)) {}
}

// Feeds one piece, no longer than the room, and checks that the queue took
// every code the piece made.
void FeedPiece(const uint8_t *bytes, int count) {
  int room = KeyDecoderRoom(decoder);
  if (count > room) count = room;
  if (count <= 0) return;
  std::memcpy(&alone, &decoder, sizeof decoder);
  alone.queueCount = 0;
  int before = decoder.queueCount;
  KeyDecoderFeed(decoder, bytes, count);
  KeyDecoderFeed(alone, bytes, count);
  CheckQueue(decoder);
  int made = decoder.queueCount - before;
  Check(made == alone.queueCount);
  Check(made <= KEY_CODES_PER_BYTE * count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  KeyDecoderReset(decoder);
  std::string sent;
  std::string steer;
  for (size_t i = 0; i < size; ++i) (i % 2 == 0 ? steer : sent) += static_cast<char>(data[i]);
  const auto *bytes = reinterpret_cast<const uint8_t *>(sent.data());
  size_t at = 0;
  for (size_t step = 0; at < sent.size(); ++step) {
    uint8_t choice = step < steer.size() ? static_cast<uint8_t>(steer[step]) : 0;
    int piece = 1 + choice % PIECE_MAX;
    if (piece > static_cast<int>(sent.size() - at)) piece = static_cast<int>(sent.size() - at);
    int room = KeyDecoderRoom(decoder);
    if (room == 0) {
      TakeCodes(KEY_QUEUE_CAPACITY); // the program reads; the terminal waits
      continue;
    }
    int fed = piece < room ? piece : room;
    FeedPiece(bytes + at, fed);
    at += static_cast<size_t>(fed);
    TakeCodes(choice / PIECE_MAX);
    // As in the backend, the wait runs out only while no code is waiting.
    if ((choice & 0x80) != 0 && !KeyDecoderHasKey(decoder) && KeyDecoderAwaitsMore(decoder)) {
      int before = decoder.queueCount;
      KeyDecoderTimeout(decoder);
      Check(!KeyDecoderAwaitsMore(decoder));
      Check(decoder.queueCount - before <= 1); // at most the Escape itself
    }
  }
  // Never stuck: after the wait a plain key is itself.
  Drain();
  KeyDecoderTimeout(decoder);
  Check(!KeyDecoderAwaitsMore(decoder));
  Drain();
  const uint8_t plain = 'a';
  KeyDecoderFeed(decoder, &plain, 1);
  int code = 0;
  Check(KeyDecoderNext(decoder, code) && code == 'a');
  return 0;
}
