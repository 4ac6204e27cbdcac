// The device's command stream: commands are recorded into a batch (a command buffer with its
// descriptor pools and upload memory) that is submitted when the API needs results (Map, Flush) or
// when it has grown long, so that the CPU device starts working while more is recorded. Each batch
// signals a serial on a timeline semaphore; resources remember the serial of their last use.
//
// Ordering: every command that touches memory is preceded by a full memory barrier when anything
// was written since the previous barrier, so commands behave as if run one after another, as the
// Direct3D 11 immediate context promises. All images live in the GENERAL layout.
//
// Used with VulkanDevice::Lock() held.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace winsim::gpu {

class VulkanDevice;

class CommandStream {
 public:
  explicit CommandStream(VulkanDevice& device) : device_(device) {}
  bool Init(std::string* error);
  void Shutdown();

  // The command buffer of the batch being recorded (started on first use).
  VkCommandBuffer Record();
  // Call before a command that reads or writes memory: orders it after earlier writes.
  void BeforeAccess();
  // Call after a command that wrote memory. Counts the command towards an early submission.
  void AfterWrite();

  // A descriptor set of `layout` valid for the batch being recorded.
  VkDescriptorSet AllocateSet(VkDescriptorSetLayout layout);

  // Host-visible memory that commands of the batch being recorded can read (uploads).
  struct UploadSpace {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    uint8_t* data = nullptr;
  };
  UploadSpace AllocateUpload(VkDeviceSize size);

  // The serial the batch being recorded will signal.
  uint64_t recordingSerial() const { return recordingSerial_.load(); }
  bool HasRecordedCommands() const { return recording_.load(); }
  uint64_t CompletedSerial() const;
  // Submits the batch being recorded, if any.
  void Submit();
  // Waits until the batch of `serial` has finished (submitting it first if it is being recorded).
  void Wait(uint64_t serial);
  // Submits when the batch has grown long; called between commands.
  void SubmitIfLong();

 private:
  struct UploadChunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint8_t* data = nullptr;
    VkDeviceSize size = 0;
    VkDeviceSize used = 0;
  };
  struct Batch {
    VkCommandBuffer commands = VK_NULL_HANDLE;
    std::vector<VkDescriptorPool> pools;
    size_t activePool = 0;
    std::vector<UploadChunk> uploads;
    uint64_t serial = 0;
  };

  void Begin();
  void Recycle(Batch& batch);
  VkDescriptorPool NewPool();
  bool NewChunk(VkDeviceSize size, UploadChunk* chunk);
  void DestroyChunk(UploadChunk& chunk);

  VulkanDevice& device_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkSemaphore timeline_ = VK_NULL_HANDLE;
  std::atomic<uint64_t> recordingSerial_{1};
  std::atomic<bool> recording_{false};
  Batch current_;
  std::deque<Batch> inFlight_;
  std::vector<Batch> free_;
  std::vector<UploadChunk> spareChunks_;
  bool writesPending_ = false;
  uint32_t commandsInBatch_ = 0;
};

}  // namespace winsim::gpu
