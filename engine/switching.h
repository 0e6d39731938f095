// Switching between receive and transmit with Button1: devices, timers, buttons and PTT, each in
// its turn, so the transmitter is keyed only once playback runs and released last.
#pragma once

// Button1's click: the caption names the way the click goes, and changes before the switch.
void SwitchTransmitReceive();
void StartTransmit();
void StopTransmit();
