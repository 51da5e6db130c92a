#include "audio/sound_rendering.h"

#include <thread>

#include "audio/engine.h"
#include "platform/memory.h"
#include "platform/thread_name.h"
#include "synth/catalogue.h"

namespace {

float clamp_sample(float value) {
  if (value < -1.0f) return -1.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

// The rate originals are made at now.
float output_rate(const AudioEngine& engine) {
  const float rate = engine.rate.load();
  return rate > 0 ? rate : NOMINAL_OUTPUT_RATE;
}

// Whether the bank held for `sound` is as it would be rendered now.
bool is_current(const std::shared_ptr<const SoundBank>& bank, std::size_t sound, float rate) {
  if (!bank) return false;
  return synth::catalogue()[sound].profile != nullptr || bank->rate == rate;
}

}  // namespace

SoundBank playback_bank(const synth::RenderedBank& rendered) {
  SoundBank bank;
  bank.rate = static_cast<float>(rendered.rate);
  bank.up_pitch = static_cast<float>(rendered.up_pitch);
  for (const synth::BankPart& part : rendered.parts) {
    auto block = std::make_shared<SampleBlock>();
    block->samples.reserve(part.samples.size());
    for (const float sample : part.samples) block->samples.push_back(clamp_sample(sample));
    bank.parts[part_slot(part.phase == synth::Phase::up, part.kind)].push_back(std::move(block));
  }
  return bank;
}

void render_into(AudioEngine& engine, synth::BankRenderer& renderer, std::size_t sound) {
  const synth::RenderedBank rendered = synth::render_bank(renderer, synth::catalogue()[sound], output_rate(engine));
  install_bank(engine.banks, sound, playback_bank(rendered));
  engine.rendered.fetch_add(1);
}

std::size_t bring_banks_to(AudioEngine& engine, synth::BankRenderer& renderer, const RenderWish& wish) {
  std::size_t rendered = 0;
  bool dropped = false;
  const float rate = output_rate(engine);
  const auto render_if_stale = [&](std::size_t sound) {
    if (is_current(find_bank(engine.banks, sound), sound, rate)) return;
    render_into(engine, renderer, sound);
    ++rendered;
  };
  if (wish.selected < SOUND_IDS.size()) render_if_stale(wish.selected);
  for (std::size_t sound = 0; sound < SOUND_IDS.size(); ++sound) {
    if (sound == wish.selected) continue;
    if (wish.all) {
      render_if_stale(sound);
    } else if (find_bank(engine.banks, sound)) {
      drop_bank(engine.banks, sound);
      dropped = true;
    }
  }
  // The banks a page held are megabytes the tray would otherwise keep.
  if (dropped) return_free_memory();
  return rendered;
}

Status start_sound_rendering(std::shared_ptr<AudioEngine> engine, std::function<RenderWish()> wish) {
  try {
    std::thread([engine = std::move(engine), wish = std::move(wish)] {
      name_this_thread("sound-render");
      synth::BankRenderer renderer;
      for (;;) {
        bring_banks_to(*engine, renderer, wish());
        // The working memory (about 370 KB) is made again in a moment; the
        // tray need not hold it between passes.
        renderer = synth::BankRenderer{};
        std::unique_lock lock(engine->render_lock);
        engine->render_wake.wait(lock, [&] { return engine->render_asked; });
        engine->render_asked = false;
      }
    }).detach();
  } catch (const std::system_error& error) {
    return Status::fail(std::string("the render thread could not start: ") + error.what());
  }
  return success();
}

void ask_for_render(AudioEngine& engine) {
  {
    std::lock_guard lock(engine.render_lock);
    engine.render_asked = true;
  }
  engine.render_wake.notify_one();
}
