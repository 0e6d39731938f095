// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the tests of the machine's devices: the transmit fixture (whose harness holds the fake
// rig and the test's own working and configuration folders) and a way to run the real startup.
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
    dir_ = scratch.Path();
    TransmitFixture::SetUp();
    // Whatever an earlier test applied: no settings file, so everything as on a new machine.
    LoadDeviceSettings();
    journal.clear();
  }

  void TearDown() override {
    TransmitFixture::TearDown();
    SetDevicesDialogDriver(nullptr);
    std::filesystem::remove_all(dir_ / "config");
    // Back to a new machine's settings for whatever runs next.
    LoadDeviceSettings();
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

  std::filesystem::path dir_;
};
