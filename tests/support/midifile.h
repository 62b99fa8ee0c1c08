// What the tests that read the built tunes share: MIDI's variable-length
// numbers (delta times, event lengths).
#ifndef MIDIFILE_H
#define MIDIFILE_H

// The number at p, seven bits a byte while the top bit is set; p moves past it.
inline unsigned long varlen(const unsigned char *&p, const unsigned char *end)
{
    unsigned long v = 0;
    while (p < end) {
        unsigned char c = *p++;
        v = v << 7 | (c & 0x7f);
        if (!(c & 0x80))
            break;
    }
    return v;
}

#endif
