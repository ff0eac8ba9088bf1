#include "KelvaraSim.h"

// Placeholder until the simulation run lands.
void CKelvaraSim::Run() {}
void CKelvaraSim::StartCallback() {}
void CKelvaraSim::StepCallback(int) {}
