// A file's $OBJECT_ID in memory: the 16-byte object id, kept in step with
// the file's $O entry when the file is flushed.
#pragma once

#include "Filesystem/Ntfs/NTFSObjectIdDatabase.h"

#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class NTFSAttribute;

class NTFSObjectId {
public:
    // Reads the id from the value, or makes a new one for an empty value,
    // which commit then writes and registers. A value too short to hold an
    // id, or one that cannot be read, is bad data.
    explicit NTFSObjectId(std::shared_ptr<NTFSAttribute> attribute);
    // Commits once more; a failure is only logged.
    virtual ~NTFSObjectId();
    NTFSObjectId(const NTFSObjectId&) = delete;
    NTFSObjectId& operator=(const NTFSObjectId&) = delete;

    // Brings $O up to date for the file: a new id written and registered,
    // an entry re-pointed after the file's sequence number changed.
    bool commit();
    const NTFSGuid& getObjectId() const { return *objectId_; }
    bool isRegistrationPending() const { return registrationPending_; }

private:
    std::shared_ptr<NTFSGuid> objectId_ = std::make_shared<NTFSGuid>();
    std::shared_ptr<NTFSAttribute> attribute_;
    bool registrationPending_ = false;
    std::uint16_t recordedSequenceNumber_ = 0;
};

} // namespace Tovra::Filesystem
