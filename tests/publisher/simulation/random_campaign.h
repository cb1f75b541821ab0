// A random campaign of an application's feed, drawn from a seed: hints
// added (starting now or later, ending never or on a date), ended, their
// end dates moved earlier, later and into the past, drafts edited and
// published days later, older versions restored, gethints raised and
// lowered (0, 1, 2, 7 and 30), hints removed, and on the last day the
// application removed. Each step is chosen at its instant from what the
// publisher then holds, so the same seed gives the same campaign.
#ifndef VELMORA_TESTS_SIMULATION_RANDOM_CAMPAIGN_H
#define VELMORA_TESTS_SIMULATION_RANDOM_CAMPAIGN_H

#include <vector>

#include "host_simulation.h"

std::vector<TimedStep> random_campaign(const SimulationSetup &setup);

#endif  // VELMORA_TESTS_SIMULATION_RANDOM_CAMPAIGN_H
