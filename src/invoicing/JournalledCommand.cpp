/*
 * Maps a journal entry's command name to how its invoice reply is stored and which record text a
 * tax key takes of it; each command is a function-local static built on first use.
 */
#include "invoicing/JournalledCommand.h"

#include "invoicing/InvoiceStatus.h"

namespace kvnt {

const JournalledCommand& SaveInvoiceCommand()
{
    static const JournalledCommand command{"savefpinfo", StoreIssuedInvoice, KeyRecordText};
    return command;
}

const JournalledCommand& RedLetterCommand()
{
    static const JournalledCommand command{"savecominhzfo", StoreRedLetterInvoice, RedLetterKeyRecordText};
    return command;
}

const JournalledCommand* FindJournalledCommand(const std::string& command)
{
    if (command.empty() || command == SaveInvoiceCommand().command)
        return &SaveInvoiceCommand();
    if (command == RedLetterCommand().command)
        return &RedLetterCommand();
    // Any other command, updatefpzfinfo included, yields nullptr.
    return nullptr;
}

} // namespace kvnt
