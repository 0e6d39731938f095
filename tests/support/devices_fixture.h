// Shared by the tests of the machine's devices: the transmit fixture with a fake rig, a working
// folder and a configuration folder of the test's own, and a way to run the real startup.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "station/switching.h"
#include "tests/support/doubles/fake_rig.h"
#include "platform/machine_settings.h"
#include "platform/rig.h"
#include "platform/serial.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/transmit_fixture.h"
#include "station/device_settings.h"
#include "ui/devices.h"
#include "station/station_file.h"
#include "ui/setup_panel.h"

class DevicesFixture : public TransmitFixture {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDirectory>();
    dir_ = scratch_->Path();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    oldConfig_ = config ? config : "";
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    UseRig(&rig);
    rig.onEvent = [this](const std::string& e) { journal.push_back(e); };
    TransmitFixture::SetUp();
    // Whatever an earlier test applied: no settings file, so everything as on a new machine.
    LoadDeviceSettings();
    journal.clear();
  }

  void TearDown() override {
    TransmitFixture::TearDown();
    SetDevicesDialogDriver(nullptr);
    UseTransmitClock(nullptr);
    std::filesystem::remove_all(dir_ / "config");
    // Back to a new machine's settings for whatever runs next.
    LoadDeviceSettings();
    UseRig(nullptr);
    if (oldConfig_.empty()) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    }
    scratch_.reset();
  }

  // The real startup from the window's first activation, with the fixture's devices: capture as
  // the fixture opened it is closed first, so the startup opens it as on a fresh start.
  void RunStartup() {
    CloseAudioInput();
    ClearReadyQueue();
    std::memset(PttPort, 0, sizeof PttPort);
    std::memset(Callsign, 0, sizeof Callsign);
    journal.clear();
    boxes.clear();
    Form1->FormActivate();
  }

  static void WriteStationFile(const std::string& bytes) {
    std::ofstream(kConfigFileName, std::ios::binary) << bytes;
  }

  std::filesystem::path ConfigFile() const {
    return dir_ / "config" / "quintor2" / "quintor2.conf";
  }

  FakeRig rig;
  std::unique_ptr<ScratchDirectory> scratch_;
  std::filesystem::path dir_;
  std::string oldConfig_;
};
