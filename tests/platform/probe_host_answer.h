// The connection probe's name, answered by the test platform as a machine
// that is online would answer it, so that no test resolves an Internet name
// and the tests pass offline whatever name the build gives the probe.
#ifndef VELMORA_PROBE_HOST_ANSWER_H
#define VELMORA_PROBE_HOST_ANSWER_H

// For "gethostbyname", a wrapper that gives a loopback entry for kProbeHost
// and asks system_entry for every other name; the entry itself for other
// names, and null for a null entry.
void *probe_host_answer_entry(const char *name, void *system_entry);

#endif  // VELMORA_PROBE_HOST_ANSWER_H
