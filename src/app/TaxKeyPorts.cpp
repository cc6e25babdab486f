/*
 * Owns the program's key device and the one TaxKey built over it, which serves every port.
 * MakeProgramTaxKey builds the device as a software key at the key file path of the program
 * folder.
 */
#include "app/TaxKeyPorts.h"

#include "taxkey/KeyPath.h"
#include "taxkey/TaxKeyDevice.h"
#include "taxkey/VirtualTaxKey.h"

namespace kvnt {

TaxKeyPorts::TaxKeyPorts(std::unique_ptr<TaxKeyDevice> device, LoginContext& login, Prompter& prompter,
                         const ErrorLog& log)
    : device_(std::move(device)), key_(*device_, login, prompter, log)
{
}

TaxKeyPorts::~TaxKeyPorts() = default;

std::unique_ptr<TaxKeyPorts> MakeProgramTaxKey(const std::string& programDir, const AppConfig& config,
                                               const Clock& clock, const ErrorLog& log, LoginContext& login,
                                               Prompter& prompter)
{
    return std::make_unique<TaxKeyPorts>(
        std::make_unique<VirtualTaxKey>(KeyFilePath(programDir, config), clock, &log), login, prompter, log);
}

} // namespace kvnt
