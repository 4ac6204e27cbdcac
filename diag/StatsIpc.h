#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <optional>
#include <thread>

#include "diag/StatsRecord.h"
#include "platform/platform.h"

// The statistics pipe "\\.\pipe\MirvaneFG_Stats_<pid>": a host reads the running session's frame
// rates through it. One client at a time sends an 8-byte request and gets a 40-byte reply, both
// little-endian with fixed-width fields; the server then disconnects it.
namespace stats_pipe {

inline constexpr uint32_t kRequestMagic = 0x52534746;  // "FGSR"
inline constexpr uint32_t kReplyMagic = 0x50534746;    // "FGSP"
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kRequestSize = 8;
inline constexpr size_t kReplySize = 40;
inline constexpr size_t kNameCapacity = 64;  // wide characters, with the terminator

using Request = std::array<uint8_t, kRequestSize>;
using Reply = std::array<uint8_t, kReplySize>;

inline void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

inline uint32_t GetU32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The pipe of the process `processId`.
inline void FormatName(wchar_t (&name)[kNameCapacity], unsigned long processId) {
  std::swprintf(name, kNameCapacity, L"\\\\.\\pipe\\MirvaneFG_Stats_%lu", processId);
}

inline Request EncodeRequest() {
  Request request{};
  PutU32(&request[0], kRequestMagic);
  PutU32(&request[4], kVersion);
  return request;
}

// Magic, version, the four statistics, then 16 reserved zero bytes.
inline Reply EncodeReply(const StatsRecord& record) {
  Reply reply{};
  PutU32(&reply[0], kReplyMagic);
  PutU32(&reply[4], kVersion);
  PutU32(&reply[8], record.hz);
  PutU32(&reply[12], record.seconds);
  PutU32(&reply[16], record.srcFpsSumX100);
  PutU32(&reply[20], record.outFpsSumX100);
  return reply;
}

// The statistics of a reply; empty when its magic or version is not ours.
inline std::optional<StatsRecord> DecodeReply(const Reply& reply) {
  if (GetU32(&reply[0]) != kReplyMagic || GetU32(&reply[4]) != kVersion) return std::nullopt;
  return StatsRecord{GetU32(&reply[8]), GetU32(&reply[12]), GetU32(&reply[16]), GetU32(&reply[20])};
}

}  // namespace stats_pipe

// Serves the statistics pipe from one background thread, one client at a time; each client gets
// the latest published record. A process-wide singleton: the main thread calls Start, Publish and
// Stop; the server thread shares only `record`, copied under `lock`.
class StatsIpc {
 public:
  static StatsIpc& Instance();

  // Starts the server thread; true also when it already runs. False, with one log line, when
  // its stop event or the thread cannot be created.
  bool Start();
  // Stops the server thread and waits for it; nothing when it is not running. Returns promptly
  // whatever a client is doing: every wait of the server also ends on the stop event, and a
  // client that does not read its reply is disconnected.
  void Stop();
  // Makes `stats` the record that clients receive from now on.
  void Publish(const StatsRecord& stats);

 private:
  StatsIpc() = default;
  ~StatsIpc();
  StatsIpc(const StatsIpc&) = delete;
  StatsIpc& operator=(const StatsIpc&) = delete;

  void ServerThread();
  // Reads one request from the connected `pipe` and answers it; gives up after 5 s of silence or
  // when `stopEvent` is signalled.
  void HandleClient(HANDLE pipe, HANDLE stopEvent);
  // Ends a pending overlapped operation on `pipe`: true, with its byte count, when it finished
  // within 5 s and before `stopEvent`; otherwise it is cancelled and false.
  bool FinishIo(HANDLE pipe, OVERLAPPED* overlapped, HANDLE stopEvent, DWORD* bytes);
  // Waits 500 ms before the next pipe instance; true when the server is to stop instead.
  bool BackOff();

  // Guards `record` and `flushingPipe`.
  std::mutex lock;
  StatsRecord record;
  // The connected pipe while the server waits in FlushFileBuffers for the client to read its
  // reply; null otherwise. Stop disconnects it.
  HANDLE flushingPipe = nullptr;
  std::atomic<bool> running{false};
  std::atomic<bool> stopRequested{false};
  HANDLE stopEvent = nullptr;
  std::thread thread;
};
