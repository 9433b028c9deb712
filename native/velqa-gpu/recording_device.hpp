// The recording back end of the GPU layer: nothing is drawn, everything is logged.
// Passes (label, attachments, load operations, draws), debug labels of created objects,
// buffer writes and texture writes (with their bytes) are kept in order, so pass logic and
// upload code are tested without a GPU. Texture writes are also applied to a CPU copy of
// each texture, which `read_texture` returns (draws do not change it).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "velqa-gpu/gpu.hpp"

namespace velqa::gpu {

struct RecordedObject {
  ResourceKind kind{};
  uint32_t id = 0;
  std::string label;
};

struct RecordedDraw {
  std::string pipeline;                    // label
  std::map<uint32_t, std::string> groups;  // bind group labels by group index
  std::map<uint32_t, std::string> vertex_buffers;
  std::string index_buffer;
  bool indexed = false;
  uint32_t count = 0, instances = 1, first = 0;
  int32_t base_vertex = 0;
  std::optional<Rect> scissor;
};

struct RecordedAttachment {
  std::string view;  // label of the view
  std::string resolve;
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  std::array<double, 4> clear{};
};

struct RecordedPass {
  std::string label;
  std::vector<RecordedAttachment> colors;
  std::optional<RecordedAttachment> depth;
  bool timestamps = false;
  std::vector<RecordedDraw> draws;
};

struct RecordedBufferWrite {
  uint32_t buffer = 0;
  std::string label;
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

struct RecordedTextureWrite {
  uint32_t texture = 0;
  std::string label;
  TextureWrite region;
  std::vector<uint8_t> bytes;
};

class RecordingDevice final : public Device {
 public:
  explicit RecordingDevice(TextureFormat surface_format = TextureFormat::Rgba8UnormSrgb, uint32_t width = 64,
                           uint32_t height = 64);
  ~RecordingDevice() override;

  const char* backend_name() const override { return "recording"; }

  // One line per event, e.g. "texture scene3d_tex 4x4 mips=3 Rgba8UnormSrgb",
  // "write_buffer scene3d_global offset=0 size=448", "pass shadow depth=clear".
  const std::vector<std::string>& log() const { return log_; }
  const std::vector<RecordedObject>& objects() const { return objects_; }
  const std::vector<RecordedPass>& passes() const { return passes_; }
  const std::vector<RecordedBufferWrite>& buffer_writes() const { return buffer_writes_; }
  const std::vector<RecordedTextureWrite>& texture_writes() const { return texture_writes_; }
  const std::vector<std::string>& errors() const { return errors_; }
  // Description a texture was made with (nullptr for an unknown id).
  const TextureDesc* texture_desc(uint32_t id) const;
  // Number of live objects of a kind (released ones are not counted).
  size_t live(ResourceKind kind) const;
  void clear_log();

  void write_buffer(const Buffer& b, uint64_t offset, std::span<const uint8_t> data) override;
  void write_texture(const Texture& t, const TextureWrite& region, std::span<const uint8_t> data) override;
  std::expected<std::vector<uint8_t>, Error> read_texture(const Texture& t, uint32_t mip, Rect region) override;
  std::expected<std::vector<uint64_t>, Error> read_timestamps(const QuerySet& q) override;
  uint32_t max_samples(TextureFormat) const override { return 4; }
  bool has_timestamp_queries() const override { return timestamp_queries_; }
  bool software_renderer() const override { return software_; }
  void set_timestamp_queries(bool on) { timestamp_queries_ = on; }
  void set_software_renderer(bool on) { software_ = on; }

  // Copies act on the CPU copies of textures and buffers; each is logged as
  // "copy_texture A->B WxH", "copy_texture_to_buffer A->B bytes_per_row=N WxH",
  // "copy_buffer A->B size=N", "resolve_query_set Q->B first=F count=C".
  void copy_texture_to_texture(const Texture& src, const Texture& dst, uint32_t width, uint32_t height) override;
  void copy_texture_to_buffer(const Texture& src, const Buffer& dst, uint32_t bytes_per_row, uint32_t width,
                              uint32_t height) override;
  void copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset, const Buffer& dst, uint64_t dst_offset,
                             uint64_t size) override;
  // Writes the values queued by `queue_timestamps` (oldest first), else a clock that
  // advances by 1000 per query.
  void resolve_query_set(const QuerySet& q, uint32_t first, uint32_t count, const Buffer& dst,
                         uint64_t offset) override;
  void queue_timestamps(std::vector<uint64_t> values);

  // Mappings complete on the next poll with the result set by `set_map_result`, unless
  // held: a held mapping completes only on `poll(true)`. Logged as "map_read B".
  void map_read_async(const Buffer& b, std::function<void(bool ok)> done) override;
  void poll(bool wait) override;
  std::expected<std::vector<uint8_t>, Error> read_mapped(const Buffer& b, uint64_t offset, uint64_t size) override;
  void unmap(const Buffer& b) override;
  void hold_maps(bool on) { hold_maps_ = on; }
  void set_map_result(bool ok) { map_ok_ = ok; }
  size_t pending_maps() const { return pending_maps_.size(); }
  // The CPU copy of a buffer (empty for an unknown id).
  std::vector<uint8_t> buffer_bytes(uint32_t id) const;
  TextureFormat surface_format() const override { return surface_format_; }
  const Texture& surface_texture() const override { return surface_; }
  const TextureView& surface_view() const override { return surface_view_; }
  void resize_surface(uint32_t width, uint32_t height) override;
  void present() override;

  void release(ResourceKind kind, uint32_t id) override;
  void pass_set_pipeline(uint32_t id) override;
  void pass_set_bind_group(uint32_t index, uint32_t id) override;
  void pass_set_vertex_buffer(uint32_t slot, uint32_t id, uint64_t offset) override;
  void pass_set_index_buffer(uint32_t id, IndexFormat format, uint64_t offset) override;
  void pass_set_viewport(float x, float y, float w, float h, float min_depth, float max_depth) override;
  void pass_set_scissor(Rect r) override;
  void pass_draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                 uint32_t first_instance) override;
  void pass_draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index, int32_t base_vertex,
                         uint32_t first_instance) override;
  void pass_end() override;

 private:
  uint32_t do_create_texture(const TextureDesc& d) override;
  uint32_t do_create_view(uint32_t texture, const TextureViewDesc& d) override;
  uint32_t do_create_buffer(const BufferDesc& d) override;
  uint32_t do_create_sampler(const SamplerDesc& d) override;
  uint32_t do_create_bind_group_layout(const BindGroupLayoutDesc& d) override;
  std::expected<uint32_t, Error> do_create_bind_group(const BindGroupDesc& d) override;
  std::expected<uint32_t, Error> do_create_pipeline(const PipelineDesc& d) override;
  uint32_t do_create_query_set(const std::string& label, uint32_t count) override;
  std::expected<void, Error> do_begin_render_pass(const RenderPassDesc& d) override;

  uint32_t add(ResourceKind kind, const std::string& label);
  std::string label_of(uint32_t id) const;
  void fail(const std::string& message);

  struct TexData {
    TextureDesc desc;
    std::vector<std::vector<uint8_t>> levels;
  };
  struct BufData {
    uint64_t size = 0;
    std::vector<uint8_t> bytes;
    bool mapped = false;
  };
  struct PendingMap {
    uint32_t buffer = 0;
    std::function<void(bool)> done;
  };
  struct QueryData {
    uint32_t count = 0;
  };

  TextureFormat surface_format_;
  Texture surface_;
  TextureView surface_view_;
  uint32_t next_id_ = 1;
  uint64_t clock_ = 0;
  std::map<uint32_t, RecordedObject> live_;
  std::map<uint32_t, TexData> textures_;
  std::map<uint32_t, uint32_t> view_texture_;
  std::map<uint32_t, BufData> buffers_;
  std::map<uint32_t, QueryData> queries_;
  std::map<uint32_t, BindGroupLayoutDesc> layouts_;
  std::vector<std::string> log_;
  std::vector<RecordedObject> objects_;
  std::vector<RecordedPass> passes_;
  std::vector<RecordedBufferWrite> buffer_writes_;
  std::vector<RecordedTextureWrite> texture_writes_;
  std::vector<std::string> errors_;
  bool timestamp_queries_ = true;
  bool software_ = false;
  bool hold_maps_ = false;
  bool map_ok_ = true;
  std::vector<uint64_t> queued_timestamps_;
  std::vector<PendingMap> pending_maps_;
  // State of the open pass.
  RecordedDraw state_;
  bool has_pipeline_ = false;
};

}  // namespace velqa::gpu
