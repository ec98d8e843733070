/*
 * Parses S-record text into a flat image, where offset 0 stands for the first target address. The
 * text is split into lines, and one parser checks each record's form, length and checksum before
 * its data is copied or its count compared. The first bad line ends the work, and the two public
 * readers differ only in where the text comes from and how they word the error.
 */
#include "firmware/SRecordReader.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

struct LineError {
    size_t line = 0;  // 0: the file as a whole
    std::string reason;
};

// The digits are a minimum, padded with zeros: 64-bit values may print longer, and the buffer
// holds even 16 digits with prefix and terminator.
std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Width of the address field per record type; 0 for a type that does not exist.
size_t AddressLength(char type) {
    switch (type) {
        case '0':
        case '1':
        case '5':
        case '9':
            return 2;
        case '2':
        case '6':
        case '8':
            return 3;
        case '3':
        case '7':
            return 4;
        default:
            return 0;
    }
}

bool DecodeHex(std::string_view hex, std::vector<uint8_t>& out, std::string& reason) {
    if (hex.size() % 2 != 0) {
        reason = "odd number of hex digits";
        return false;
    }
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            // Filled in place: building it from std::string pieces trips a false
            // overlap warning inside std::string at -O3 with GCC 12.
            char text[] = "'?' is not a hex digit";
            text[1] = high < 0 ? hex[i] : hex[i + 1];
            reason = text;
            return false;
        }
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// Removes the carriage return that files with CRLF line ends leave before the newline, which would
// otherwise fail as a hex digit.
std::string_view TrimEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// Holds the state of one text: the count of data records runs across lines, so each text needs a
// fresh parser. The image is borrowed and must already span first..last, since data is copied into
// it without resizing.
class SRecordParser {
  public:
    SRecordParser(uint32_t firstAddress, uint32_t lastAddress, std::vector<uint8_t>& out)
        : first(firstAddress), last(lastAddress), image(out) {}

    // Checks run from the outside in, each making the next one's reads valid. In "S1050000AABB95"
    // the count 05 covers two address bytes, two data bytes and the checksum; 05+00+00+AA+BB is
    // 0x16A, whose low byte 6A inverts to 95.
    bool ParseLine(std::string_view line, std::string& reason) {
        // Four characters are the type and at least one hex pair, so bytes[0] exists once decoding
        // succeeds.
        if (line.size() < 4 || line[0] != 'S') {
            reason = "not an S-record";
            return false;
        }
        const char type = line[1];
        const size_t addressLength = AddressLength(type);
        if (addressLength == 0) {
            reason = "unknown record type S" + std::string(1, type);
            return false;
        }
        if (!DecodeHex(line.substr(2), bytes, reason)) return false;
        if (bytes[0] != bytes.size() - 1) {
            reason = "byte count " + Hex(bytes[0], 2) + " but " + std::to_string(bytes.size() - 1) +
                     " bytes follow";
            return false;
        }
        // Count, address and checksum must all be there, or the data length below would wrap
        // around to a huge value. An S1 record thus has at least 4 bytes.
        if (bytes.size() < 2 + addressLength) {
            reason = "record too short for its address";
            return false;
        }
        unsigned sum = 0;
        for (size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
        const uint8_t expected = static_cast<uint8_t>(~sum);
        if (bytes.back() != expected) {
            reason = "checksum " + Hex(bytes.back(), 2) + ", expected " + Hex(expected, 2);
            return false;
        }
        uint32_t address = 0;
        // Addresses are stored high byte first; at most four bytes are shifted in, which just
        // fills 32 bits.
        for (size_t i = 0; i < addressLength; ++i) address = (address << 8) | bytes[1 + i];
        const size_t dataLength = bytes.size() - 2 - addressLength;
        const uint8_t* data = bytes.data() + 1 + addressLength;
        switch (type) {
            case '1':
            case '2':
            case '3':
                return TakeData(address, data, dataLength, reason);
            case '5':
            case '6':
                return CheckCount(address, addressLength, dataLength, reason);
            default:
                return true;  // header and start address carry nothing for the image
        }
    }

    size_t DataRecords() const { return dataRecords; }

  private:
    bool TakeData(uint32_t address, const uint8_t* data, size_t length, std::string& reason) {
        // Counted before the length test, so a data record without data still counts towards S5
        // and S6 totals.
        ++dataRecords;
        if (length == 0) return true;
        // Worked out in 64 bits so that the end cannot wrap: two bytes at 0xFFFFFFFF end at
        // 0x100000000 and are refused, where 32 bits would give 0.
        const uint64_t end = static_cast<uint64_t>(address) + length - 1;
        if (address < first || end > last) {
            reason = "data at " + Hex(address, 8) + ".." + Hex(end, 8) + " lies outside " +
                     Hex(first, 8) + ".." + Hex(last, 8);
            return false;
        }
        std::copy(data, data + length, image.begin() + (address - first));
        return true;
    }

    // A count that disagrees with the data records seen means a truncated or spliced file.
    bool CheckCount(uint32_t count, size_t addressLength, size_t dataLength, std::string& reason) {
        // The count field holds only the low bits of the total: after 65537 data records a
        // two-byte S5 count reads 1.
        const uint64_t modulus = uint64_t{1} << (8 * addressLength);
        if (dataLength != 0) {
            reason = "count record carries data";
            return false;
        }
        if (count != dataRecords % modulus) {
            reason = "record count " + std::to_string(count) + " but " +
                     std::to_string(dataRecords) + " data records precede it";
            return false;
        }
        return true;
    }

    uint32_t first;
    uint32_t last;
    std::vector<uint8_t>& image;
    std::vector<uint8_t> bytes;
    size_t dataRecords = 0;
};

bool Parse(std::string_view text, uint32_t first, uint32_t last, std::vector<uint8_t>& image,
           LineError& error) {
    // Filling first gives the gaps their value and the parser its full-sized target. The
    // difference is widened before adding 1, so with a 64-bit size_t the full address range does
    // not come out as 0.
    image.assign(static_cast<size_t>(last - first) + 1, 0xFF);
    SRecordParser parser(first, last, image);
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view line = TrimEnd(text.substr(0, newline));
        // A last line without a newline takes all the remaining text, which ends the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // Blank lines are counted though skipped, so the number in an error matches the line in an
        // editor.
        ++lineNumber;
        if (line.empty()) continue;
        if (!parser.ParseLine(line, error.reason)) {
            error.line = lineNumber;
            return false;
        }
    }
    if (parser.DataRecords() == 0) {
        error = {0, "no data records"};
        return false;
    }
    return true;
}

}  // namespace

// After a failure the image may already hold data from records before the bad one, so it is usable
// only when this returns true.
bool ReadSRecordText(std::string_view text, uint32_t first, uint32_t last,
                     std::vector<uint8_t>& image, std::string& error) {
    LineError failure;
    if (Parse(text, first, last, image, failure)) return true;
    error = failure.line == 0 ? failure.reason
                              : "line " + std::to_string(failure.line) + ": " + failure.reason;
    return false;
}

bool ReadSRecordFile(const std::string& path, uint32_t first, uint32_t last,
                     std::vector<uint8_t>& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // An empty file sets the fail state on content, not on in, so it passes the read test and is
    // reported as having no data records.
    if (in) content << in.rdbuf();
    if (!in) {
        error = path + ": cannot read";
        return false;
    }
    LineError failure;
    if (Parse(content.str(), first, last, image, failure)) return true;
    error = path + ":" + (failure.line == 0 ? "" : std::to_string(failure.line) + ":") + " " +
            failure.reason;
    return false;
}
