// SPDX-License-Identifier: GPL-3.0-or-later
// Hamlib behind the rig seam: one rig at a time, PTT only. Hamlib's own chatter is silenced;
// its errors reach the operator through the one-line text of rigerror2.
#include <hamlib/rig.h>

#include <algorithm>
#include <memory>
#include <clocale>
#include <mutex>
#include <string>

#include "platform/rig.h"

namespace {

// Hamlib (4.5) switches LC_NUMERIC to "C" around its work and back by the name it read first,
// which glibc frees at the switch when the toolkit has set a locale of its own: a read of freed
// memory. With "C" already in force both of Hamlib's switches leave the name alone.
class NumericLocaleC {
 public:
  NumericLocaleC() {
    const char* now = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = now ? now : "C";
    std::setlocale(LC_NUMERIC, "C");
  }
  ~NumericLocaleC() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  NumericLocaleC(const NumericLocaleC&) = delete;
  NumericLocaleC& operator=(const NumericLocaleC&) = delete;

 private:
  std::string saved_;
};

void QuietHamlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    NumericLocaleC locale;
    rig_set_debug(RIG_DEBUG_NONE);
    rig_load_all_backends();
  });
}

std::string ErrorText(int code) {
  const char* text = rigerror2(code);
  std::string out = text ? text : "unknown error";
  // rigerror2 may end in a line break; the message box wants one line.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class HamlibRig final : public RigControl {
 public:
  explicit HamlibRig(bool keys = true) : keys_(keys) {}
  ~HamlibRig() override { Close(); }

  bool Open(int model, const std::string& port, int serialSpeed, std::string& error) override {
    QuietHamlib();
    Close();
    NumericLocaleC locale;
    rig_ = rig_init(model);
    if (!rig_) {
      error = "no such rig model";
      return false;
    }
    if (!port.empty()) rig_set_conf(rig_, rig_token_lookup(rig_, "rig_pathname"), port.c_str());
    if (serialSpeed > 0) {
      rig_set_conf(rig_, rig_token_lookup(rig_, "serial_speed"),
                   std::to_string(serialSpeed).c_str());
    }
    int result = rig_open(rig_);
    if (result != RIG_OK) {
      error = ErrorText(result);
      rig_cleanup(rig_);
      rig_ = nullptr;
      return false;
    }
    return true;
  }

  bool SetPtt(bool on) override {
    if (!rig_ || !keys_) return false;
    NumericLocaleC locale;
    if (rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF) != RIG_OK) return false;
    // Read back where the rig can say: a rig that ignored the command must not pass as keyed.
    ptt_t state;
    if (rig_get_ptt(rig_, RIG_VFO_CURR, &state) == RIG_OK) return (state != RIG_PTT_OFF) == on;
    return true;
  }

  void Close() override {
    if (!rig_) return;
    NumericLocaleC locale;
    // Whoever closes the link, the rig is left unkeyed: closing alone would keep it transmitting.
    if (keys_) rig_set_ptt(rig_, RIG_VFO_CURR, RIG_PTT_OFF);
    rig_close(rig_);
    rig_cleanup(rig_);
    rig_ = nullptr;
  }

  bool IsOpen() const override { return rig_ != nullptr; }

  bool Responds() override {
    if (!rig_) return false;
    NumericLocaleC locale;
    if (!keys_) {
      freq_t hz;
      return rig_get_freq(rig_, RIG_VFO_CURR, &hz) == RIG_OK;
    }
    ptt_t state;
    return rig_get_ptt(rig_, RIG_VFO_CURR, &state) == RIG_OK;
  }

  bool GetFrequency(double& hz) override {
    if (!rig_) return false;
    NumericLocaleC locale;
    freq_t f = 0;
    if (rig_get_freq(rig_, RIG_VFO_CURR, &f) != RIG_OK || !(f > 0)) return false;
    hz = f;
    return true;
  }

 private:
  const bool keys_;
  RIG* rig_ = nullptr;
};

int CollectModel(const rig_caps* caps, rig_ptr_t data) {
  auto* out = static_cast<std::vector<RigModel>*>(data);
  out->push_back(
      {static_cast<int>(caps->rig_model), std::string(caps->mfg_name) + " " + caps->model_name});
  return 1;  // go on
}

RigControl* current = nullptr;

}  // namespace

std::vector<RigModel> ListRigModels() {
  QuietHamlib();
  std::vector<RigModel> models;
  rig_list_foreach(CollectModel, &models);
  std::sort(models.begin(), models.end(),
            [](const RigModel& a, const RigModel& b) { return a.name < b.name; });
  return models;
}

std::string RigModelName(int model) {
  QuietHamlib();
  const rig_caps* caps = rig_get_caps(model);
  return caps ? std::string(caps->mfg_name) + " " + caps->model_name : std::string();
}

std::unique_ptr<RigControl> MakeDialRig() {
  return std::make_unique<HamlibRig>(false);
}

RigControl& CurrentRig() {
  // Never destroyed: a worker still waiting on a rig that does not answer may hold it while the
  // program ends.
  static HamlibRig* hamlib = new HamlibRig;
  return current ? *current : *hamlib;
}

void UseRig(RigControl* rig) {
  current = rig;
}
