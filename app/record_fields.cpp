/*
 * Builds the label, variable and picture tables for the two record types. The spans handed out
 * point into static arrays, so they stay valid after the call.
 */
#include "app/record_fields.h"

#include "app/file_declarations.h"
#include "app/pictures.h"

namespace guild::app {

std::span<const FormField> member_fields() {
  // kFields refers to these by index, so a variable inserted in the middle shifts the index of
  // each one after it.
  static const Var kVars[] = {GLD_CLUB(),     GLD_LAST(),     GLD_FIRST(),    GLD_M(),
                              GLD_POSITION(), GLD_ADDRESS1(), GLD_CITY(),     GLD_STATE(),
                              GLD_ZIP(),      GLD_HOMEPHON(), GLD_WORKPHON(), GLD_HIRED(),
                              GLD_BIRTH(),    GLD_SPOUSE(),   GLD_MEMO()};
  // An entry without a picture leaves it null, and the read-only window then shows the clipped
  // text.
  static const FormField kFields[] = {
      {"CLUB", &kVars[0]},
      {"LAST NAME", &kVars[1]},
      {"FIRST NAME", &kVars[2]},
      {"MIDDLE INITIAL", &kVars[3]},
      {"OFFICE HELD", &kVars[4]},
      {"STREET", &kVars[5]},
      {"CITY", &kVars[6]},
      {"STATE", &kVars[7]},
      {"ZIP_CODE", &kVars[8]},
      {"HOMEPHON", &kVars[9], &pictures::kTelephone},
      {"WORKPHON", &kVars[10], &pictures::kTelephone},
      {"DATE JOINED", &kVars[11], &pictures::kDate},
      {"BIRTHDAY", &kVars[12], &pictures::kFourDigits},
      {"SPOUSE", &kVars[13]},
      {"MEMO", &kVars[14]},
  };
  return kFields;
}

std::span<const FormField> organization_fields() {
  static const Var kName = ORG_ORGANIZATION();
  static const FormField kFields[] = {{"CLUB", &kName}};
  return kFields;
}

}  // namespace guild::app
