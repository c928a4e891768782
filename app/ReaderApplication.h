#pragma once
// The application object: the guarded application whose escaped exceptions are shown in the
// reader's error message box.
#include "platform/ui/ExceptionGuard.h"

class TReaderApplication : public TGuardedApplication {
public:
  TReaderApplication(int &argc, char **argv);

protected:
  void ShowException(const std::string &Message) override;
};

// Caption of the error message box.
inline constexpr const char *SErrorCaption = "Zerb eBook Reader - Error";
