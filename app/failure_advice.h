// What a failure that ended the run means for the user, and what to do.
#pragma once

#include <exception>
#include <string>

// One line for standard error after the failure line, or empty when there
// is nothing to add. Windows only: there the two failures a user meets
// most are bare codes (the system has no text for them, or one that names
// no remedy); the Linux build's own texts already say what is missing.
std::string FailureAdvice(const std::exception& failure);
