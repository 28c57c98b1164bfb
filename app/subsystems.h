#pragma once

// Connects the subsystems to the wizard: the driver's hooks and every task class. Both kalibra
// and kalibra-screenshot call it before their main window exists, so a task registered here is
// in the program and in the gallery alike.
void ConnectSubsystems();
