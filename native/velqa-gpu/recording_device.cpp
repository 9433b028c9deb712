/*
 * Carries out GPU calls on plain memory and keeps a record of them instead of driving hardware.
 * Creation calls take an id from add(), and maps keyed by that id hold the state that later calls
 * look up. Writes and copies first check their arguments, then change the stored bytes and log the
 * event; a rejected one goes through fail() and leaves the bytes as they were. Inside a render
 * pass the set calls only update state_, and an accepted draw copies it into the last entry of
 * passes_, so a pass must have begun before any draw. Mapping requests wait in pending_maps_ until
 * poll() completes them.
 */
#include "velqa-gpu/recording_device.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace velqa::gpu {
namespace {

const char* load_name(LoadOp l) { return l == LoadOp::Clear ? "clear" : "load"; }

}  // namespace

// The format is stored before the body runs because resize_surface() reads it to build the surface
// texture.
RecordingDevice::RecordingDevice(TextureFormat surface_format, uint32_t width, uint32_t height)
    : surface_format_(surface_format) {
  resize_surface(width, height);
}

// The surface handles are declared before the maps, so by default they would be destroyed after
// them. Resetting them here, view first, drops them while the maps that release() erases from
// still exist.
RecordingDevice::~RecordingDevice() {
  surface_view_.reset();
  surface_.reset();
}

// One counter serves all kinds, so an id found in one map cannot belong to an object of another
// kind; release() relies on this. Ids start at 1, which leaves 0 free to mean failure. live_ loses
// the entry on release, while objects_ keeps it as history.
uint32_t RecordingDevice::add(ResourceKind kind, const std::string& label) {
  uint32_t id = next_id_++;
  RecordedObject o{kind, id, label};
  live_[id] = o;
  objects_.push_back(std::move(o));
  return id;
}

// Released and unknown ids give "?", so log lines and error messages can be built without checking
// the id first.
std::string RecordingDevice::label_of(uint32_t id) const {
  auto it = live_.find(id);
  return it == live_.end() ? std::string("?") : it->second.label;
}

// Only records and reports the message; it does not stop the caller, which has to return by
// itself. The error also goes into log_, so its place among the other events can be seen.
void RecordingDevice::fail(const std::string& message) {
  errors_.push_back(message);
  log_.push_back("error " + message);
  report_error(message);
}

const TextureDesc* RecordingDevice::texture_desc(uint32_t id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? nullptr : &it->second.desc;
}

size_t RecordingDevice::live(ResourceKind kind) const {
  return static_cast<size_t>(
      std::count_if(live_.begin(), live_.end(), [&](const auto& p) { return p.second.kind == kind; }));
}

// Drops the history only. Live objects, their bytes, objects_, the clock, queued timestamps and
// pending mappings stay. Call it between passes, because the draw calls and pass_end() use
// passes_.back().
void RecordingDevice::clear_log() {
  log_.clear();
  passes_.clear();
  buffer_writes_.clear();
  texture_writes_.clear();
  errors_.clear();
}

uint32_t RecordingDevice::do_create_texture(const TextureDesc& d) {
  uint32_t id = add(ResourceKind::Texture, d.label);
  TexData t;
  t.desc = d;
  // At least one level is kept, so levels[0], which the copy functions use directly, exists even
  // when the description asks for 0 mips.
  t.desc.mip_levels = std::max(d.mip_levels, 1u);
  for (uint32_t m = 0; m < t.desc.mip_levels; ++m) {
    // Each level halves the size and stops at 1: 8x2 with 4 mips gives 8x2, 4x1, 2x1 and 1x1. The
    // read and write functions repeat this formula, so all of them must change together.
    uint32_t w = std::max(d.width >> m, 1u), h = std::max(d.height >> m, 1u);
    // Rows are stored without padding and start as zeros. The sample count is logged but does not
    // enlarge the storage.
    t.levels.emplace_back(static_cast<size_t>(w) * h * bytes_per_texel(d.format), 0);
  }
  log_.push_back(fmt::format("texture {} {}x{} mips={} samples={} {}", d.label, d.width, d.height, t.desc.mip_levels,
                             d.samples, format_name(d.format)));
  textures_.emplace(id, std::move(t));
  return id;
}

uint32_t RecordingDevice::do_create_view(uint32_t texture, const TextureViewDesc& d) {
  auto it = textures_.find(texture);
  if (it == textures_.end()) {
    fail("view " + d.label + ": unknown texture");
    return 0;
  }
  // An unnamed view takes the label of its texture, so the passes that use it still show a
  // meaningful attachment name.
  const std::string label = d.label.empty() ? it->second.desc.label : d.label;
  uint32_t id = add(ResourceKind::TextureView, label);
  view_texture_[id] = texture;
  log_.push_back(fmt::format("view {} {}", label, format_name(d.format.value_or(it->second.desc.format))));
  return id;
}

uint32_t RecordingDevice::do_create_buffer(const BufferDesc& d) {
  uint32_t id = add(ResourceKind::Buffer, d.label);
  buffers_[id] = {d.size, std::vector<uint8_t>(static_cast<size_t>(d.size), 0), false};
  log_.push_back(fmt::format("buffer {} size={}", d.label, d.size));
  return id;
}

uint32_t RecordingDevice::do_create_sampler(const SamplerDesc& d) {
  log_.push_back("sampler " + d.label);
  return add(ResourceKind::Sampler, d.label);
}

uint32_t RecordingDevice::do_create_bind_group_layout(const BindGroupLayoutDesc& d) {
  // A binding above 7 is reported once per entry, but the layout is still created and stored under
  // a valid id.
  for (const auto& e : d.entries)
    if (e.binding >= 8) fail(fmt::format("bind group layout {}: binding {} above 7", d.label, e.binding));
  uint32_t id = add(ResourceKind::BindGroupLayout, d.label);
  layouts_[id] = d;
  log_.push_back("bind_group_layout " + d.label);
  return id;
}

// Checks the group against the stored layout. Failures go back in the result and are not added to
// errors_ or the log here. d.layout must not be null.
std::expected<uint32_t, Error> RecordingDevice::do_create_bind_group(const BindGroupDesc& d) {
  auto lit = layouts_.find(d.layout->id());
  if (lit == layouts_.end()) return std::unexpected(Error{"bind group " + d.label + ": unknown layout"});
  // The loop follows the layout, so a group entry whose binding the layout does not have is
  // ignored. If a binding appears twice in the group, the first one is checked.
  for (const auto& le : lit->second.entries) {
    auto e = std::find_if(d.entries.begin(), d.entries.end(), [&](const auto& x) { return x.binding == le.binding; });
    if (e == d.entries.end())
      return std::unexpected(Error{fmt::format("bind group {}: binding {} missing", d.label, le.binding)});
    bool ok = false;
    // The kind is judged only by which pointer is set: a buffer given for a texture binding fails
    // because its view is null. Colour and depth textures are not told apart, and kinds not named
    // here need a sampler.
    switch (le.kind) {
      case BindingKind::UniformBuffer: ok = e->buffer != nullptr; break;
      case BindingKind::Texture:
      case BindingKind::DepthTexture: ok = e->view != nullptr; break;
      default: ok = e->sampler != nullptr; break;
    }
    if (!ok)
      return std::unexpected(Error{fmt::format("bind group {}: binding {} has the wrong kind", d.label, le.binding)});
  }
  log_.push_back("bind_group " + d.label);
  return add(ResourceKind::BindGroup, d.label);
}

std::expected<uint32_t, Error> RecordingDevice::do_create_pipeline(const PipelineDesc& d) {
  log_.push_back(fmt::format("pipeline {} targets={} samples={}", d.label, d.targets.size(), d.samples));
  return add(ResourceKind::Pipeline, d.label);
}

uint32_t RecordingDevice::do_create_query_set(const std::string& label, uint32_t count) {
  uint32_t id = add(ResourceKind::QuerySet, label);
  queries_[id] = {count};
  log_.push_back(fmt::format("query_set {} count={}", label, count));
  return id;
}

// The kind is not needed, since ids are unique across kinds and erasing an absent key does
// nothing. Pending mappings of a released buffer stay queued, and poll() then reports them as
// failed.
void RecordingDevice::release(ResourceKind kind, uint32_t id) {
  (void)kind;
  live_.erase(id);
  textures_.erase(id);
  view_texture_.erase(id);
  buffers_.erase(id);
  queries_.erase(id);
  layouts_.erase(id);
}

void RecordingDevice::write_buffer(const Buffer& b, uint64_t offset, std::span<const uint8_t> data) {
  auto it = buffers_.find(b.id());
  if (it == buffers_.end()) {
    fail("write_buffer: unknown buffer");
    return;
  }
  // A write may end exactly at the end of the buffer: with 16 bytes, offset 8 takes 8 bytes but
  // not 9.
  if (offset + data.size() > it->second.size) {
    fail(fmt::format("write_buffer {}: write past the end", label_of(b.id())));
    return;
  }
  std::copy(data.begin(), data.end(), it->second.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  log_.push_back(fmt::format("write_buffer {} offset={} size={}", label_of(b.id()), offset, data.size()));
  // The record owns a copy of the bytes, so it stays valid after the caller's data is gone and
  // after later writes to the same buffer.
  buffer_writes_.push_back({b.id(), label_of(b.id()), offset, std::vector<uint8_t>(data.begin(), data.end())});
}

void RecordingDevice::write_texture(const Texture& t, const TextureWrite& w, std::span<const uint8_t> data) {
  // Counted before the checks, so a rejected write also raises the counter.
  ++texture_changes_;
  auto it = textures_.find(t.id());
  if (it == textures_.end()) {
    fail("write_texture: unknown texture");
    return;
  }
  TexData& tex = it->second;
  uint32_t bpp = bytes_per_texel(tex.desc.format);
  // A bytes_per_row of 0 means tightly packed rows.
  uint32_t pitch = w.bytes_per_row ? w.bytes_per_row : w.width * bpp;
  if (w.mip >= tex.levels.size()) {
    fail("write_texture " + tex.desc.label + ": mip level out of range");
    return;
  }
  uint32_t lw = std::max(tex.desc.width >> w.mip, 1u), lh = std::max(tex.desc.height >> w.mip, 1u);
  if (w.x + w.width > lw || w.y + w.height > lh) {
    fail("write_texture " + tex.desc.label + ": region outside the level");
    return;
  }
  // The last row needs only its own texels, not a full pitch. For 2x3 texels of 4 bytes with a
  // pitch of 256, 256 * 2 + 8 = 520 bytes are enough.
  if (w.height > 0 && data.size() < static_cast<size_t>(pitch) * (w.height - 1) + static_cast<size_t>(w.width) * bpp) {
    fail("write_texture " + tex.desc.label + ": data too short for the region");
    return;
  }
  auto& level = tex.levels[w.mip];
  // The source advances by the pitch, the destination by the width of the level. In a level 4
  // texels wide with 4 bytes each, origin (1,2) starts at byte (2 * 4 + 1) * 4 = 36.
  for (uint32_t row = 0; row < w.height; ++row)
    std::memcpy(&level[(static_cast<size_t>(w.y + row) * lw + w.x) * bpp], &data[static_cast<size_t>(row) * pitch],
                static_cast<size_t>(w.width) * bpp);
  log_.push_back(fmt::format("write_texture {} mip={} origin=({},{}) extent={}x{} bytes_per_row={}", tex.desc.label,
                             w.mip, w.x, w.y, w.width, w.height, pitch));
  // Keeps the whole input with any row padding, and the region as passed in, so its bytes_per_row
  // can be 0 where the log line shows the computed pitch.
  texture_writes_.push_back({t.id(), tex.desc.label, w, std::vector<uint8_t>(data.begin(), data.end())});
}

std::expected<std::vector<uint8_t>, Error> RecordingDevice::read_texture(const Texture& t, uint32_t mip, Rect r) {
  auto it = textures_.find(t.id());
  if (it == textures_.end()) return std::unexpected(Error{"read_texture: unknown texture"});
  const TexData& tex = it->second;
  if (mip >= tex.levels.size()) return std::unexpected(Error{"read_texture: mip level out of range"});
  uint32_t lw = std::max(tex.desc.width >> mip, 1u), lh = std::max(tex.desc.height >> mip, 1u);
  if (r.x < 0 || r.y < 0 || r.x + r.width > lw || r.y + r.height > lh)
    return std::unexpected(Error{"read_texture " + tex.desc.label + ": region outside the image"});
  uint32_t bpp = bytes_per_texel(tex.desc.format);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(r.width) * r.height * bpp);
  // Rows are joined without padding, so a 2x2 region of 4-byte texels returns 16 bytes.
  for (uint32_t row = 0; row < r.height; ++row) {
    auto start = tex.levels[mip].begin() +
                 static_cast<std::ptrdiff_t>((static_cast<size_t>(r.y + row) * lw + r.x) * bpp);
    out.insert(out.end(), start, start + static_cast<std::ptrdiff_t>(r.width * bpp));
  }
  return out;
}

std::expected<std::vector<uint64_t>, Error> RecordingDevice::read_timestamps(const QuerySet& q) {
  auto it = queries_.find(q.id());
  if (it == queries_.end()) return std::unexpected(Error{"read_timestamps: unknown query set"});
  std::vector<uint64_t> out(it->second.count);
  // Values come only from the clock; queued timestamps are left for resolve_query_set(). On a new
  // device a set of two reads 1000 and 2000, and a second read gives 3000 and 4000.
  for (auto& v : out) v = (clock_ += 1000);
  return out;
}

void RecordingDevice::resize_surface(uint32_t width, uint32_t height) {
  surface_view_.reset();
  surface_.reset();
  TextureDesc d;
  d.label = "surface";
  // A zero size, such as that of a minimised window, becomes 1 so that the surface keeps at least
  // one texel. Nothing is carried over from the old surface.
  d.width = std::max(width, 1u);
  d.height = std::max(height, 1u);
  d.format = surface_format_;
  d.usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding | TextureUsage::CopySrc;
  surface_ = create_texture(d);
  surface_view_ = create_view(surface_);
}

void RecordingDevice::present() { log_.push_back("present"); }

void RecordingDevice::copy_texture_to_texture(const Texture& src, const Texture& dst, uint32_t width, uint32_t height) {
  ++texture_changes_;
  auto s = textures_.find(src.id()), d = textures_.find(dst.id());
  if (s == textures_.end() || d == textures_.end()) {
    fail("copy_texture: unknown texture");
    return;
  }
  const TextureDesc &sd = s->second.desc, &dd = d->second.desc;
  // Only the texel sizes must match, so two different formats of equal size are copied byte for
  // byte without conversion. The copy covers the top left corner of level 0 on both sides.
  if (width > sd.width || height > sd.height || width > dd.width || height > dd.height ||
      bytes_per_texel(sd.format) != bytes_per_texel(dd.format)) {
    fail(fmt::format("copy_texture {}->{}: extent or format does not fit", sd.label, dd.label));
    return;
  }
  const size_t bpp = bytes_per_texel(sd.format);
  // Each side uses its own row length: with 4-byte texels, row 1 is read at byte 16 of a texture 4
  // wide and written at byte 32 of one 8 wide.
  for (uint32_t row = 0; row < height; ++row)
    std::memcpy(&d->second.levels[0][row * dd.width * bpp], &s->second.levels[0][row * sd.width * bpp], width * bpp);
  log_.push_back(fmt::format("copy_texture {}->{} {}x{}", sd.label, dd.label, width, height));
}

void RecordingDevice::copy_texture_to_buffer(const Texture& src, const Buffer& dst, uint32_t bytes_per_row,
                                             uint32_t width, uint32_t height) {
  auto s = textures_.find(src.id());
  auto d = buffers_.find(dst.id());
  if (s == textures_.end() || d == buffers_.end()) {
    fail("copy_texture_to_buffer: unknown texture or buffer");
    return;
  }
  const TextureDesc& sd = s->second.desc;
  const size_t bpp = bytes_per_texel(sd.format);
  // Rows must start at multiples of 256 bytes: 100 texels of 4 bytes take 400 bytes and so need
  // 512 per row. The buffer must have room for the padding of the last row too, 1536 bytes for 3
  // rows. The copy leaves the padding bytes unchanged.
  if (bytes_per_row % 256 != 0 || bytes_per_row < width * bpp || width > sd.width || height > sd.height ||
      uint64_t(bytes_per_row) * height > d->second.size) {
    fail(fmt::format("copy_texture_to_buffer {}: bad layout", sd.label));
    return;
  }
  for (uint32_t row = 0; row < height; ++row)
    std::memcpy(&d->second.bytes[size_t(row) * bytes_per_row], &s->second.levels[0][row * sd.width * bpp], width * bpp);
  log_.push_back(fmt::format("copy_texture_to_buffer {}->{} bytes_per_row={} {}x{}", sd.label, label_of(dst.id()),
                             bytes_per_row, width, height));
}

void RecordingDevice::copy_buffer_to_buffer(const Buffer& src, uint64_t so, const Buffer& dst, uint64_t doff,
                                            uint64_t size) {
  auto s = buffers_.find(src.id()), d = buffers_.find(dst.id());
  // The lookups are tested first, so the sizes are read only when both buffers exist.
  if (s == buffers_.end() || d == buffers_.end() || so + size > s->second.size || doff + size > d->second.size) {
    fail("copy_buffer: unknown buffer or range outside it");
    return;
  }
  std::memcpy(&d->second.bytes[doff], &s->second.bytes[so], size);
  log_.push_back(fmt::format("copy_buffer {}->{} size={}", label_of(src.id()), label_of(dst.id()), size));
}

// Values are added behind those still waiting. Unused ones stay for later resolves, and
// clear_log() does not remove them.
void RecordingDevice::queue_timestamps(std::vector<uint64_t> values) {
  queued_timestamps_.insert(queued_timestamps_.end(), values.begin(), values.end());
}

void RecordingDevice::resolve_query_set(const QuerySet& q, uint32_t first, uint32_t count, const Buffer& dst,
                                        uint64_t offset) {
  auto qi = queries_.find(q.id());
  auto d = buffers_.find(dst.id());
  // Each result takes 8 bytes in the buffer. The first index matters for this range check and the
  // log line, but does not select which values are written.
  if (qi == queries_.end() || d == buffers_.end() || first + count > qi->second.count ||
      offset + 8ull * count > d->second.size) {
    fail("resolve_query_set: unknown query set or buffer, or range outside it");
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // The clock advances even when a queued value replaces it. With a single 5 queued on a new
    // device, two queries resolve to 5 and 2000.
    uint64_t v = clock_ += 1000;
    if (!queued_timestamps_.empty()) {
      v = queued_timestamps_.front();
      queued_timestamps_.erase(queued_timestamps_.begin());
    }
    // Stored lowest byte first whatever the host's byte order, so 1000 (0x3E8) begins with E8 03.
    for (int b = 0; b < 8; ++b) d->second.bytes[offset + 8 * i + b] = uint8_t(v >> (8 * b));
  }
  log_.push_back(
      fmt::format("resolve_query_set {}->{} first={} count={}", label_of(q.id()), label_of(dst.id()), first, count));
}

void RecordingDevice::map_read_async(const Buffer& b, std::function<void(bool)> done) {
  log_.push_back("map_read " + label_of(b.id()));
  pending_maps_.push_back({b.id(), std::move(done)});
}

void RecordingDevice::poll(bool wait) {
  if (hold_maps_ && !wait) return;
  // The list is taken out before any callback runs. A callback may then call map_read_async()
  // without changing the vector being looped over, and its request waits for the next poll.
  auto pending = std::move(pending_maps_);
  pending_maps_.clear();
  for (auto& p : pending) {
    auto it = buffers_.find(p.buffer);
    // The buffer is looked up now, not at the time of the request, so one released in between
    // completes with false.
    const bool ok = map_ok_ && it != buffers_.end();
    // Set before the callback, so that the callback can call read_mapped() at once.
    if (ok) it->second.mapped = true;
    if (p.done) p.done(ok);
  }
}

std::expected<std::vector<uint8_t>, Error> RecordingDevice::read_mapped(const Buffer& b, uint64_t offset,
                                                                        uint64_t size) {
  auto it = buffers_.find(b.id());
  if (it == buffers_.end() || !it->second.mapped) return std::unexpected(Error{"read_mapped: buffer is not mapped"});
  if (offset + size > it->second.size) return std::unexpected(Error{"read_mapped: range outside the buffer"});
  // Returns a copy, which stays valid after unmap().
  return std::vector<uint8_t>(it->second.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                              it->second.bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

void RecordingDevice::unmap(const Buffer& b) {
  auto it = buffers_.find(b.id());
  if (it != buffers_.end()) it->second.mapped = false;
}

std::vector<uint8_t> RecordingDevice::buffer_bytes(uint32_t id) const {
  auto it = buffers_.find(id);
  return it == buffers_.end() ? std::vector<uint8_t>{} : it->second.bytes;
}

std::expected<void, Error> RecordingDevice::do_begin_render_pass(const RenderPassDesc& d) {
  RecordedPass p;
  p.label = d.label;
  std::string line = "pass " + d.label;
  for (const auto& c : d.colors) {
    // Labels are looked up when the pass begins, so the record keeps its names after the views are
    // released. An empty resolve label means that no resolve is shown in the log line.
    RecordedAttachment a{label_of(c.view->id()), c.resolve_target ? label_of(c.resolve_target->id()) : "", c.load,
                         c.store, c.clear};
    line += fmt::format(" color={}:{}", a.view, load_name(c.load));
    if (!a.resolve.empty()) line += "->" + a.resolve;
    p.colors.push_back(std::move(a));
  }
  if (d.depth) {
    // The depth clear value goes into the first of the four clear slots; the others are 0.
    p.depth = RecordedAttachment{
        label_of(d.depth->view->id()), "", d.depth->load, d.depth->store, {d.depth->clear, 0, 0, 0}};
    line += fmt::format(" depth={}:{}", p.depth->view, load_name(d.depth->load));
  }
  p.timestamps = d.timestamps.has_value();
  if (p.timestamps) line += " timestamps";
  // With the parts joined, a line reads for example "pass main color=msaa:clear->surface
  // depth=depth:load timestamps".
  log_.push_back(line);
  passes_.push_back(std::move(p));
  // Nothing carries over from the pass before: pipeline, bindings and scissor must be set again,
  // and a draw before the pipeline is set is rejected.
  state_ = {};
  has_pipeline_ = false;
  return {};
}

void RecordingDevice::pass_set_pipeline(uint32_t id) {
  state_.pipeline = label_of(id);
  // Kept apart from the label, because a pipeline may have an empty one.
  has_pipeline_ = true;
}

void RecordingDevice::pass_set_bind_group(uint32_t index, uint32_t id) { state_.groups[index] = label_of(id); }

// The offset is not recorded, so draws bound at different offsets of one buffer look the same
// here.
void RecordingDevice::pass_set_vertex_buffer(uint32_t slot, uint32_t id, uint64_t) {
  state_.vertex_buffers[slot] = label_of(id);
}

void RecordingDevice::pass_set_index_buffer(uint32_t id, IndexFormat, uint64_t) { state_.index_buffer = label_of(id); }

// The viewport is neither recorded nor logged.
void RecordingDevice::pass_set_viewport(float, float, float, float, float, float) {}

// Applies to all later draws of the pass until it is set again.
void RecordingDevice::pass_set_scissor(Rect r) { state_.scissor = r; }

void RecordingDevice::pass_draw(uint32_t count, uint32_t instances, uint32_t first, uint32_t) {
  if (!has_pipeline_) {
    fail("draw without a pipeline in pass " + passes_.back().label);
    return;
  }
  // The draw gets its own copy of the state, so later set calls in the pass do not alter it. The
  // first instance is not recorded.
  RecordedDraw d = state_;
  d.indexed = false;
  d.count = count, d.instances = instances, d.first = first;
  log_.push_back(fmt::format("draw {} count={} instances={}", d.pipeline, count, instances));
  passes_.back().draws.push_back(std::move(d));
}

void RecordingDevice::pass_draw_indexed(uint32_t count, uint32_t instances, uint32_t first, int32_t base_vertex,
                                        uint32_t) {
  // A rejected draw adds an error but no entry to the pass, and the pass stays usable.
  if (!has_pipeline_ || state_.index_buffer.empty()) {
    fail("draw_indexed without a pipeline or an index buffer in pass " + passes_.back().label);
    return;
  }
  RecordedDraw d = state_;
  d.indexed = true;
  d.count = count, d.instances = instances, d.first = first, d.base_vertex = base_vertex;
  log_.push_back(fmt::format("draw_indexed {} count={} instances={}", d.pipeline, count, instances));
  passes_.back().draws.push_back(std::move(d));
}

void RecordingDevice::pass_end() {
  // Ending a pass that is not open does nothing, so a repeated call does not log a second end
  // line.
  if (!pass_open_) return;
  pass_open_ = false;
  log_.push_back("end " + passes_.back().label);
}

}  // namespace velqa::gpu
