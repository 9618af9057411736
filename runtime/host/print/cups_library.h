// The print server's client library (libcups), loaded at the first use of a print queue.
//
// Linked into the program, it and the twenty-odd shared objects it needs (Kerberos, TLS, DNS
// service discovery, D-Bus) would be mapped and relocated at every start; most runs never
// talk to a print server. The functions the queue uses are looked up once, by name.
#pragma once

#include <cups/cups.h>
#include <cups/pwg.h>

#include <string>

namespace guild::host {

// clang-format off
#define GUILD_CUPS_FUNCTIONS(X) \
  X(cupsAddOption) \
  X(cupsCancelDestJob) \
  X(cupsCopyDestInfo) \
  X(cupsCreateDestJob) \
  X(cupsDoRequest) \
  X(cupsEncryption) \
  X(cupsFindDestDefault) \
  X(cupsFinishDestDocument) \
  X(cupsFreeDestInfo) \
  X(cupsFreeDests) \
  X(cupsFreeOptions) \
  X(cupsGetDestMediaDefault) \
  X(cupsGetNamedDest) \
  X(cupsGetOption) \
  X(cupsLastError) \
  X(cupsLastErrorString) \
  X(cupsServer) \
  X(cupsSetPasswordCB2) \
  X(cupsStartDestDocument) \
  X(cupsUser) \
  X(cupsWriteRequestData) \
  X(httpAssembleURIf) \
  X(httpClose) \
  X(httpConnect2) \
  X(httpSetTimeout) \
  X(ippAddInteger) \
  X(ippAddString) \
  X(ippAddStrings) \
  X(ippDelete) \
  X(ippFindAttribute) \
  X(ippGetCount) \
  X(ippGetInteger) \
  X(ippGetString) \
  X(ippNewRequest) \
  X(ippPort) \
  X(pwgMediaForLegacy) \
  X(pwgMediaForPPD) \
  X(pwgMediaForPWG) \
  X(pwgMediaForSize)
// clang-format on

struct CupsLibrary {
#define GUILD_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
  GUILD_CUPS_FUNCTIONS(GUILD_CUPS_MEMBER)
#undef GUILD_CUPS_MEMBER
};

// The functions, loaded at the first call (from any thread, once); nullptr when the
// library or one of them is missing, and `error` then says which.
const CupsLibrary* cups_library(std::string& error);

}  // namespace guild::host
