/*
 * Implements the batched command stream. Record begins a batch lazily, reusing a free Batch or
 * allocating a new command buffer, and Submit ends it, signals the batch's serial on the timeline
 * semaphore and queues it in inFlight_. Begin moves finished in-flight batches to the free list
 * through Recycle, which resets their command buffer and descriptor pools and keeps a few
 * standard-size upload chunks as spares. BeforeAccess and AfterWrite share writesPending_, so a
 * full barrier is recorded only when something was written since the last one. The other calls
 * rely on Init having created the command pool and the semaphore.
 */
#include "vk/CommandStream.h"

#include <algorithm>

#include "vk/VulkanDevice.h"

namespace winsim::gpu {
namespace {

// Standard upload chunk size, 4 MiB; only chunks of exactly this size are kept as spares.
constexpr VkDeviceSize kChunkSize = 4u << 20;
// Each upload offset is rounded up to a multiple of 256 bytes.
constexpr VkDeviceSize kUploadAlignment = 256;
// Spare chunks beyond this count are destroyed when a batch is recycled.
constexpr size_t kMaxSpareChunks = 8;
// Long enough to keep recording overhead small, short enough that the CPU device starts early.
constexpr uint32_t kCommandsPerBatch = 64;

// Makes all memory writes of all earlier commands visible to the given later stages and accesses.
void FullBarrier(VkCommandBuffer commands, VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess) {
  VkMemoryBarrier2 barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = dstStage;
  barrier.dstAccessMask = dstAccess;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(commands, &dependency);
}

}  // namespace

// The pool allows per-buffer resets, which Recycle uses. The timeline starts at 0 while serials
// start at 1, so serial 0 always reads as completed.
bool CommandStream::Init(std::string* error) {
  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = device_.instance().queueFamily();
  if (vkCreateCommandPool(device_.handle(), &poolInfo, nullptr, &pool_) != VK_SUCCESS) {
    *error = "vkCreateCommandPool failed";
    return false;
  }
  VkSemaphoreTypeCreateInfo type{};
  type.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  type.initialValue = 0;
  VkSemaphoreCreateInfo semaphore{};
  semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  semaphore.pNext = &type;
  if (vkCreateSemaphore(device_.handle(), &semaphore, nullptr, &timeline_) != VK_SUCCESS) {
    *error = "vkCreateSemaphore failed";
    return false;
  }
  return true;
}

// Ends an open recording without submitting it and recycles in-flight batches without waiting on
// them. Destroying the command pool frees every command buffer allocated from it, so only
// descriptor pools and chunks are destroyed one by one.
void CommandStream::Shutdown() {
  VkDevice device = device_.handle();
  if (recording_) {
    vkEndCommandBuffer(current_.commands);
    Recycle(current_);
    free_.push_back(std::move(current_));
    current_ = Batch{};
    recording_ = false;
  }
  for (auto& batch : inFlight_) {
    Recycle(batch);
    free_.push_back(std::move(batch));
  }
  inFlight_.clear();
  for (auto& batch : free_) {
    for (VkDescriptorPool pool : batch.pools) vkDestroyDescriptorPool(device, pool, nullptr);
  }
  free_.clear();
  for (auto& chunk : spareChunks_) DestroyChunk(chunk);
  spareChunks_.clear();
  if (pool_) vkDestroyCommandPool(device, pool_, nullptr);
  if (timeline_) vkDestroySemaphore(device, timeline_, nullptr);
  pool_ = VK_NULL_HANDLE;
  timeline_ = VK_NULL_HANDLE;
}

// Starts a batch on first use, so callers never see a batch that has not begun.
VkCommandBuffer CommandStream::Record() {
  if (!recording_) Begin();
  return current_.commands;
}

// In-flight batches are queued in serial order, so reclaiming stops at the first unfinished one.
void CommandStream::Begin() {
  const uint64_t completed = CompletedSerial();
  while (!inFlight_.empty() && inFlight_.front().serial <= completed) {
    Recycle(inFlight_.front());
    free_.push_back(std::move(inFlight_.front()));
    inFlight_.pop_front();
  }
  if (!free_.empty()) {
    // A batch from free_ has already been reset by Recycle and still holds its command buffer and
    // descriptor pools.
    current_ = std::move(free_.back());
    free_.pop_back();
  } else {
    current_ = Batch{};
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool_;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    vkAllocateCommandBuffers(device_.handle(), &info, &current_.commands);
  }
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(current_.commands, &begin);
  // The serial this batch will signal when it is submitted.
  current_.serial = recordingSerial_;
  recording_ = true;
  // The first command of a batch must also see what earlier batches wrote.
  writesPending_ = true;
  commandsInBatch_ = 0;
}

void CommandStream::BeforeAccess() {
  VkCommandBuffer commands = Record();
  // Consecutive accesses with no write between them share one barrier.
  if (!writesPending_) return;
  FullBarrier(commands, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
              VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
  writesPending_ = false;
}

void CommandStream::AfterWrite() {
  writesPending_ = true;
  // Only commands that write count towards the kCommandsPerBatch limit.
  ++commandsInBatch_;
}

void CommandStream::SubmitIfLong() {
  // Submits once 64 writing commands have been recorded in the batch.
  if (recording_ && commandsInBatch_ >= kCommandsPerBatch) Submit();
}

void CommandStream::Submit() {
  if (!recording_) return;
  // Staging memory is read by the host after the batch: make the batch's writes visible to it.
  FullBarrier(current_.commands, VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
  vkEndCommandBuffer(current_.commands);

  VkCommandBufferSubmitInfo commandInfo{};

  commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  commandInfo.commandBuffer = current_.commands;
  VkSemaphoreSubmitInfo signal{};
  signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  signal.semaphore = timeline_;
  signal.value = current_.serial;
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &commandInfo;
  submit.signalSemaphoreInfoCount = 1;
  submit.pSignalSemaphoreInfos = &signal;
  // No fence is used: completion is read from the timeline value the batch signals.
  vkQueueSubmit2(device_.queue(), 1, &submit, VK_NULL_HANDLE);

  inFlight_.push_back(std::move(current_));
  current_ = Batch{};
  // The next batch records under the next serial, so every serial below recordingSerial_ has been
  // submitted.
  recordingSerial_.fetch_add(1);
  recording_ = false;
  // Lets the device free what was retired up to the serial known to be completed.
  device_.CollectRetired(CompletedSerial());
}

void CommandStream::Wait(uint64_t serial) {
  // A batch still being recorded is submitted first, so its serial can be signalled.
  if (recording_ && serial >= current_.serial) Submit();
  const uint64_t lastSubmitted = recordingSerial_ - 1;
  // Serials never submitted are clamped to the last submitted one. With recordingSerial_ at 5 and
  // nothing recording, Wait(7) waits for 4.
  if (serial > lastSubmitted) serial = lastSubmitted;
  // Returns at once when no batch was ever submitted, since the timeline is already at 0.
  if (serial == 0) return;
  VkSemaphoreWaitInfo wait{};
  wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  wait.semaphoreCount = 1;
  wait.pSemaphores = &timeline_;
  wait.pValues = &serial;
  vkWaitSemaphores(device_.handle(), &wait, UINT64_MAX);
  device_.CollectRetired(CompletedSerial());
}

uint64_t CommandStream::CompletedSerial() const {
  uint64_t value = 0;
  // Returns 0 when there is no semaphore, before Init or after Shutdown.
  if (timeline_) vkGetSemaphoreCounterValue(device_.handle(), timeline_, &value);
  return value;
}

VkDescriptorSet CommandStream::AllocateSet(VkDescriptorSetLayout layout) {
  Record();
  for (;;) {
    // Moves past a full pool to the next one, creating a new pool once activePool passes the last.
    if (current_.activePool == current_.pools.size()) current_.pools.push_back(NewPool());
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = current_.pools[current_.activePool];
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    const VkResult result = vkAllocateDescriptorSets(device_.handle(), &info, &set);
    if (result == VK_SUCCESS) return set;
    // Gives up with a null set once the batch holds more than 4096 pools.
    if (current_.pools.size() > 4096) return VK_NULL_HANDLE;
    ++current_.activePool;
  }
}

// Each pool holds up to 256 sets and the descriptor counts listed per type; pools stay with their
// batch and are reset, not destroyed, by Recycle.
VkDescriptorPool CommandStream::NewPool() {
  const VkDescriptorPoolSize sizes[] = {
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 512},
      {VK_DESCRIPTOR_TYPE_SAMPLER, 512},
      {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 2048},
      {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1024},
  };
  VkDescriptorPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  info.maxSets = 256;
  info.poolSizeCount = uint32_t(std::size(sizes));
  info.pPoolSizes = sizes;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  vkCreateDescriptorPool(device_.handle(), &info, nullptr, &pool);
  return pool;
}

CommandStream::UploadSpace CommandStream::AllocateUpload(VkDeviceSize size) {
  Record();
  // Rounds up to the upload alignment: 100 bytes become 256, 300 become 512.
  size = (size + kUploadAlignment - 1) & ~(kUploadAlignment - 1);
  // When the last chunk lacks room, its unused tail is left and a new chunk is started.
  if (current_.uploads.empty() || current_.uploads.back().used + size > current_.uploads.back().size) {
    UploadChunk chunk;
    // A spare is taken only for a request that fits a standard chunk; a larger request gets a
    // chunk of exactly its rounded size.
    if (size <= kChunkSize && !spareChunks_.empty()) {
      chunk = spareChunks_.back();
      spareChunks_.pop_back();
    } else if (!NewChunk(std::max(size, kChunkSize), &chunk)) {
      // Returns an empty UploadSpace with a null buffer when a chunk cannot be created.
      return {};
    }
    current_.uploads.push_back(chunk);
  }
  UploadChunk& chunk = current_.uploads.back();
  // offset is the position inside the chunk's buffer, data the mapped pointer to the same bytes.
  UploadSpace space{chunk.buffer, chunk.used, chunk.data + chunk.used};
  chunk.used += size;
  return space;
}

bool CommandStream::NewChunk(VkDeviceSize size, UploadChunk* chunk) {
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  // The buffer is only a transfer source, for copies into device resources.
  if (vkCreateBuffer(device_.handle(), &info, nullptr, &chunk->buffer) != VK_SUCCESS) return false;
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(device_.handle(), chunk->buffer, &requirements);
  void* mapped = nullptr;
  if (!device_.Allocate(requirements, true, &chunk->memory, &mapped)) {
    // The buffer is destroyed if memory cannot be allocated, so a failure leaves nothing behind.
    vkDestroyBuffer(device_.handle(), chunk->buffer, nullptr);
    return false;
  }
  vkBindBufferMemory(device_.handle(), chunk->buffer, chunk->memory, 0);
  chunk->data = static_cast<uint8_t*>(mapped);
  chunk->size = size;
  chunk->used = 0;
  return true;
}

void CommandStream::DestroyChunk(UploadChunk& chunk) {
  vkDestroyBuffer(device_.handle(), chunk.buffer, nullptr);
  vkFreeMemory(device_.handle(), chunk.memory, nullptr);
  // Clears the handles so the chunk reads as empty afterwards.
  chunk = UploadChunk{};
}

void CommandStream::Recycle(Batch& batch) {
  vkResetCommandBuffer(batch.commands, 0);
  // Descriptor pools are reset and kept, so the batch's sets are invalid from here on.
  for (VkDescriptorPool pool : batch.pools) vkResetDescriptorPool(device_.handle(), pool, 0);
  batch.activePool = 0;
  for (auto& chunk : batch.uploads) {
    // Chunks larger than the standard size, and any beyond eight spares, are destroyed.
    if (chunk.size == kChunkSize && spareChunks_.size() < kMaxSpareChunks) {
      chunk.used = 0;
      spareChunks_.push_back(chunk);
    } else {
      DestroyChunk(chunk);
    }
  }
  batch.uploads.clear();
}

}  // namespace winsim::gpu
