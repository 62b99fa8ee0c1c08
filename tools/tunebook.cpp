// The ten tunes as data.
//
// Tune n is the game's tune number n; tune 8 plays on the title screen.
// The classical pieces are long out of copyright; the arrangements, the
// added episodes and the other tunes are our own.

#include "tunebook.h"

namespace {

// The few General MIDI instruments the tunes use; the patch set holds only these.
constexpr int piano = 0;
// Program numbers count from 0, so 6 is General MIDI's seventh instrument, the harpsichord. Tune 3
// uses it for both lead and harm, and tune 5 for its harp voice.
constexpr int harpsichord = 6;
// Only tunes 4 and 8 use it. Their glock voice mostly copies a lead line: an octave up in tune 4
// ('=A.lead^12') and at the same pitch in tune 8 ('=A.lead'). Tune 8's C section gives it a
// written line of its own.
constexpr int glockenspiel = 9;
// Every tune's bass voice uses this. Its lines are either written out or chord names played
// through a style named in brackets. '(root4)' in tune 3 comes from common_styles, while '(march)'
// in tune 0, '(hold)' in tune 4 and '(sway)' in tune 7 come from those tunes' own style lists.
constexpr int finger_bass = 33;
// Tunes 0 to 2 give it the harm voice, whose lines are chord names played through a style. A bare
// chord lasts one bar and ':n' gives n quarter-note beats. So in tune 0's 2/4, A2's 'Am Am Am Am
// Am:1 E:1 Am:1 Dm:1 Am:1 E:1 Am' adds up to 4 + 3 + 1 = 8 bars, its section's length. In 6/8,
// whose bar holds three quarters, tune 7's 'Bb:1.5 C:1.5' share one bar. A '-' counts toward the
// length like a chord, as in tune 0's 'A A A:1 -:3', four bars.
constexpr int pizzicato = 45;
// Every pad voice uses it; tune 2 has no pad voice. Each pad line goes through the pad style of
// common_styles or copies another pad, as in tune 1's T3 with '=T2^1'. Strings also carry tune 1's
// lead, lead3 in tunes 2 and 4, and v3 in tune 5.
constexpr int strings = 48;
// Tunes 1, 2 and 8 have a horn voice. In tune 2, the third value of sections S2 to S6 climbs 124,
// 138, 152, 168, 184 from the tune's 112, where other tunes' sections leave it at 0, and E keeps
// 184. The horn there enters at S4 with the padlow style and in S6 doubles the lead ('=S.lead').
constexpr int horn = 60;
// In tune 5 it plays v2, and the canon is made by exchanging the lines of section L, which the
// play order never names. C2 gives v1 L's v2 an octave up ('^12') and v2 L's v1 an octave down
// ('^-12'). C3 rotates the lines again, with v1 taking L.v3 and v3 taking L.v1. Clarinet also has
// the lead in tunes 2 and 6, and lead2 in tunes 0, 7 and 9.
constexpr int clarinet = 71;
// In tune 1's T2, '=T.lead^12' gives the flute's lead2 the lead line of section T, while '=T'
// alone takes the voice of the same name from T. '^n' shifts by n semitones, so T3's '=T^1' lifts
// the D major tune to E flat. Lead2's '^13' then keeps it an octave above the lead, and the
// ending's 'Eb:8' fills its two 4/4 bars.
constexpr int flute = 73;
// Every tune pairs this with drum_channel for its drums voice. Drum lines are letter-named
// patterns written one character per sixteenth note: a 2/4 bar takes 8 ('k:x...x...' in tune 0), a
// 3/4 or 6/8 bar takes 12, and a 3/8 bar takes 6. A pattern may span several bars, like the
// 32-character line in tune 8's two-bar intro. Patterns ending in '!', such as 'c:x!', need not
// fill a bar.
constexpr int drums = 0;
// This is the middle of MIDI's 0 to 127 controller range, used as the last field of a voice. The
// bass and drums voices take it in every tune. Other voices sit either side of it: tune 0 puts
// lead2 at 54 and harm at 84, and tune 5 puts its pad at 30 and harp at 96.
constexpr int centre = 64;

}  // namespace

// The tunes are written as music, a bar or a voice a line.
// clang-format off
const std::vector<style> common_styles = {
    {"pad", "o4 v52 q8 135*"},
    {"padlow", "o3 v50 q8 358*"},
    {"root4", "o2 q6 0/4"},
    {"root8", "o2 q5 0/8"},
    {"octaves", "o2 q5 0/8 0'/8"},
    {"rootfifth", "o2 q6 0/4 5,/4"},
    {"offbeat", "o4 q4 v72 r/8 135/8"},
    {"block", "o4 q6 v70 135/4"},
    {"arp8", "o4 q8 v64 l8 1 5 8 5"},
    {"arp16", "o4 q8 v60 l16 1 3 5 8"},
    {"held", "o2 q8 0*"},
};

// Each entry holds a title, a number, and the metre as two numbers (tune 7's 6, 8 is its 6/8).
// Then come the voices, the tune's own styles, the sections, a play order of section names, and a
// final number. Voices take channels from 0 upward in list order, except the drums. A section
// gives its name, its length in bars (tune 0's A has eight bars ending in '|'), a value, and the
// lines of the voices it uses. The play order may repeat sections, as with A2b in tune 0.
const std::vector<tune> tunebook = {
    // 0: Rondo alla turca (W. A. Mozart, from the Piano Sonata K. 331),
    // with a march episode of our own in A major.
    {"Rondo alla turca", 126, 2, 4,
     {{"lead", flute, 0, 100, centre}, {"lead2", clarinet, 1, 108, 54}, {"harm", pizzicato, 2, 84, 84},
      {"bass", finger_bass, 3, 108, centre}, {"pad", strings, 4, 60, 40}, {"drums", drums, drum_channel, 92, centre}},
     {{"oompah", "o4 q4 v70 r/8 135/8"}, {"march", "o2 q5 0/8 r/8 5,/8 r/8"}},
     {
         {"I", 2, 0,
          {{"lead", "r2 | r4 o4 l16 b a g# a |"},
           {"bass", "(march) Am Am"},
           {"drums", "k:x...x... h:..o...o."}}},
         {"A", 8, 0,
          {{"lead", "o5 l16 c8 r8 d c < b > c | e8 r8 f e d# e | b a g# a b a g# a | > c4 < a8 > c8 |"
                    "< b8 a8 g#8 a8 | b8 a8 g#8 a8 | b8 a8 g#8 f#8 | e4 < b a g# a |"},
           {"harm", "(oompah) Am Am Am Am E E E E"},
           {"bass", "(march) Am Am Am Am E E E E"},
           {"drums", "k:x...x... h:..o...o."}}},
         {"A2", 8, 0,
          {{"lead", "o5 l16 c8 r8 d c < b > c | e8 r8 f e d# e | b a g# a b a g# a | > c4 < a8 b8 |"
                    "> c8 < b8 a8 g#8 | a8 e8 f8 d8 | c4 < b8. a16 | a4 r4 |"},
           {"harm", "(oompah) Am Am Am Am Am:1 E:1 Am:1 Dm:1 Am:1 E:1 Am"},
           {"bass", "(march) Am Am Am Am Am:1 E:1 Am:1 Dm:1 Am:1 E:1 Am"},
           {"drums", "k:x...x... h:..o...o."}}},
         {"Ab", 8, 0,
          {{"lead2", "=A.lead"}, {"harm", "=A"}, {"bass", "=A"}, {"pad", "(pad) Am Am Am Am E E E E"},
           {"drums", "k:x...x... s:....x... h:x.x.x.x. a:..x...x."}}},
         {"A2b", 8, 0,
          {{"lead2", "=A2.lead"}, {"harm", "=A2"}, {"bass", "=A2"},
           {"pad", "(pad) Am Am Am Am Am:1 E:1 Am:1 Dm:1 Am:1 E:1 Am"},
           {"drums", "k:x...x... s:....x... h:x.x.x.x. a:..x...x."}}},
         {"B", 8, 0,
          {{"lead", "o5 l16 g8 g8 a g f e | d4 e8 f8 | g8 g8 a g f e | d4 c8 d8 |"
                    "e8 e8 f e d c | < b4 > c8 d8 | e8 e8 f e d c | < b4 b a g# a |"},
           {"lead2", "o4 l8 e e c4 | < b4 > c d | e e c4 | < b4 a b | > c c < a4 | g#4 a b | > c c < a4 | g#2 |"},
           {"harm", "(oompah) C G7 C G7 Am E Am E"},
           {"bass", "(march) C G7 C G7 Am E Am E"},
           {"drums", "c:x! k:x...x... s:....x..o h:x.x.x.x. a:..x...x."}}},
         {"M", 8, 0,
          {{"lead", "o5 l16 e8 e8 f# e d c# | < b4 > c#8 d8 | e8 e8 f# e d c# | < b4 a4 |"
                    "> c#8 < a8 > d8 < b8 | > e8 c#8 f#8 d8 | e8 a8 g#8 b8 | a4 r4 |"},
           {"harm", "(oompah) A E A E A:1 D:1 A:1 D:1 A:1 E:1 A"},
           {"bass", "(march) A E A E A:1 D:1 A:1 D:1 A:1 E:1 A"},
           {"pad", "(pad) A E A E A:1 D:1 A:1 D:1 A:1 E:1 A"},
           {"drums", "c:x! k:x...x... s:..o.x.o. h:x.x.x.x. a:xxxxxxxx"}}},
         {"M2", 8, 0,
          {{"lead", "=M^12"}, {"lead2", "=M.lead"}, {"harm", "=M"}, {"bass", "=M"}, {"pad", "=M"},
           {"drums", "c:x! k:x...x... s:..o.x.ox h:x.x.x.x. a:xxxxxxxx"}}},
         {"C", 4, 0,
          {{"lead", "o5 l8 c# e a e | c# e a e | {c# e a}4 {c# e a}4 | {< a > a}4 r4 |"},
           {"lead2", "o4 l8 a > c# e c# | < a > c# e c# | {< a > c# e}4 {< a > c# e}4 | {< a > a}4 r4 |"},
           {"harm", "(oompah) A A A:1 -:3"},
           {"bass", "o2 l8 q5 a r e r | a r e r | a4 a4 | a4 r4 |"},
           {"drums", "c:x.......x.......x...x...! k:x...x...x...x...x...x...x...x! s:x.x.x.x.x.x.xxxxX...X...X!"}}},
     },
     "I A A2 Ab A2b B A2b M M2 A A2 B A2 C", -0.5},

    // 1: Ode to Joy (L. van Beethoven, from the Ninth Symphony), three times,
    // the last a semitone higher.
    {"Ode to Joy", 112, 4, 4,
     {{"lead", strings, 0, 100, centre}, {"lead2", flute, 1, 100, 50}, {"horn", horn, 2, 96, 76},
      {"harm", pizzicato, 3, 80, 90}, {"bass", finger_bass, 4, 104, centre}, {"pad", strings, 5, 58, 36},
      {"drums", drums, drum_channel, 88, centre}},
     {},
     {
         {"I", 2, 0,
          {{"bass", "(rootfifth) D A"}, {"harm", "(offbeat) D A"}, {"drums", "k:x.......x....... h:o.o.o.o.o.o.o.o."}}},
         {"T", 16, 0,
          {{"lead", "o4 l4 f# f# g a | a g f# e | d d e f# | f#4. e8 e2 |"
                    "f# f# g a | a g f# e | d d e f# | e4. d8 d2 |"
                    "e e f# d | e f#8 g8 f# d | e f#8 g8 f# e | d e < a2 > |"
                    "f# f# g a | a g f# e | d d e f# | e4. d8 d2 |"},
           {"harm", "(offbeat) D A/C# D A D A/C# D A:2 D:2 A:2 D:2 A:2 D:2 A:2 Bm:2 G:1 A:1 A7:2 D A/C# D A:2 D:2"},
           {"bass", "(rootfifth) D A/C# D A D A/C# D A:2 D:2 A:2 D:2 A:2 D:2 A:2 Bm:2 G:1 A:1 A7:2 D A/C# D A:2 D:2"},
           {"drums", "k:x.......x....... h:o.o.o.o.o.o.o.o."}}},
         {"T2", 16, 0,
          {{"lead2", "=T.lead^12"}, {"harm", "=T"}, {"bass", "=T"},
           {"pad", "(pad) D A/C# D A D A/C# D A:2 D:2 A:2 D:2 A:2 D:2 A:2 Bm:2 G:1 A:1 A7:2 D A/C# D A:2 D:2"},
           {"horn", "o3 l2 a a | a g | f# g | a a | a a | a g | f# g | a f# |"
                    "a f# | a f# | a g | g a | a a | a g | f# g | a f# |"},
           {"drums", "c:x! k:x.......x....... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"T3", 16, 0,
          {{"lead", "=T^1"}, {"lead2", "=T.lead^13"}, {"horn", "=T2^1"}, {"harm", "=T^1"}, {"bass", "=T^1"},
           {"pad", "=T2^1"}, {"drums", "c:x! k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x. a:....x.......x..."}}},
         {"E", 2, 0,
          {{"lead", "o4 l1 {e- g b-} & | {e- g b-} |"}, {"lead2", "o5 l1 e- & | e- |"},
           {"horn", "o3 l1 b- & | b- |"}, {"bass", "o2 l4 e- b- e- b- | e-1 |"}, {"pad", "(pad) Eb:8"},
           {"drums", "c:x! k:x...x...x...x...x! s:........x.x.xxxxX!"}}},
     },
     "I T T2 T3 E", 0},

    // 2: In the Hall of the Mountain King (E. Grieg, Peer Gynt), growing
    // louder and faster with every round.
    {"In the Hall of the Mountain King", 112, 4, 4,
     {{"lead", clarinet, 0, 104, 56}, {"lead2", flute, 1, 96, 72}, {"lead3", strings, 2, 100, 40},
      {"harm", pizzicato, 3, 88, 88}, {"bass", finger_bass, 4, 108, centre}, {"horn", horn, 5, 92, 30},
      {"drums", drums, drum_channel, 92, centre}},
     {{"thump", "o4 q3 v80 r/4 135/4"}},
     {
         {"S", 8, 0,
          {{"lead", "o3 l8 b > c# d e f# d f#4 | e# c# e#4 e c e4 | < b > c# d e f# d f# b | a f# d f# a2 |"
                    "o4 f# g# a# b > c# < a# > c#4 | d < a# > d4 c# < a# > c#4 | < f# g# a# b > c# < a# > c# f# | e c# < a# > c# e2 |"},
           {"harm", "(thump) Bm C#:2 C:2 Bm D F# Daug:2 F#:2 F# F#7"},
           {"bass", "(rootfifth) Bm C#:2 C:2 Bm D F# Daug:2 F#:2 F# F#7"},
           {"drums", "k:o.......o......."}}},
         {"S2", 8, 124,
          {{"lead", "=S"}, {"harm", "=S"}, {"bass", "=S"}, {"drums", "k:x.......x....... h:o.o.o.o.o.o.o.o."}}},
         {"S3", 8, 138,
          {{"lead2", "=S.lead^12"}, {"lead", "=S"}, {"harm", "=S"}, {"bass", "=S"},
           {"drums", "k:x.......x....... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"S4", 8, 152,
          {{"lead3", "=S.lead^12"}, {"lead", "=S"}, {"harm", "=S"}, {"bass", "(root8) Bm C#:2 C:2 Bm D F# Daug:2 F#:2 F# F#7"},
           {"horn", "(padlow) Bm C#:2 C:2 Bm D F# Daug:2 F#:2 F# F#7"},
           {"drums", "c:x! k:x...x...x...x... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"S5", 8, 168,
          {{"lead3", "=S.lead^12"}, {"lead2", "=S.lead^24"}, {"lead", "=S"}, {"harm", "=S"}, {"bass", "=S4"},
           {"horn", "=S4"}, {"drums", "c:x! k:x...x...x...x... s:....x.......x.x. h:xxxxxxxxxxxxxxxx"}}},
         {"S6", 8, 184,
          {{"lead3", "=S.lead^12"}, {"lead2", "=S.lead^24"}, {"lead", "=S"}, {"harm", "=S"}, {"bass", "=S4"},
           {"horn", "=S.lead"}, {"drums", "c:x.......x.......! k:x.x.x.x.x.x.x.x. s:....x.......x.xx h:xxxxxxxxxxxxxxxx t:............xxxx"}}},
         {"E", 2, 184,
          {{"lead3", "o4 l4 {b > d f#} r {b > d f#} r | {b > d f# b}2 r2 |"}, {"lead", "o3 l4 b r b r | b2 r2 |"},
           {"lead2", "o5 l4 b r b r | b2 r2 |"}, {"horn", "o3 l4 f# r f# r | f#2 r2 |"}, {"bass", "o2 l4 q5 b r b r | b2 r2 |"},
           {"drums", "c:x.......x.......x! k:x.......x.......x! t:xxxxxxxx"}}},
     },
     "S S2 S3 S4 S5 S6 E", -0.5},

    // 3: Minuet in G (from the notebook for Anna Magdalena Bach), played
    // twice through, the second time with flute and strings.
    {"Minuet in G", 132, 3, 4,
     {{"lead", harpsichord, 0, 108, 60}, {"lead2", flute, 1, 100, 70}, {"harm", harpsichord, 2, 80, 80},
      {"bass", finger_bass, 3, 96, centre}, {"pad", strings, 4, 56, 40}, {"drums", drums, drum_channel, 80, centre}},
     {{"minuet", "o3 q5 v74 0/4 o4 135/4 135/4"}},
     {
         {"A", 8, 0,
          {{"lead", "o5 l8 d4 < g a b > c | d4 < g4 g4 | > e4 c d e f# | g4 < g4 g4 |"
                    "> c4 d c < b a | b4 > c < b a g | f#4 g a b g | a2. |"},
           {"harm", "(minuet) G G C G C G D D"},
           {"drums", "k:x........... a:....o...o..."}}},
         {"A1", 8, 0,
          {{"lead", "o5 l8 d4 < g a b > c | d4 < g4 g4 | > e4 c d e f# | g4 < g4 g4 |"
                    "> c4 d c < b a | b4 > c < b a g | a4 b a g f# | g2. |"},
           {"harm", "(minuet) G G C G C G D G"},
           {"drums", "k:x........... a:....o...o..."}}},
         {"B", 8, 0,
          {{"lead", "o5 l8 b4 g a b g | a4 d e f# d | g4 e f# g d | c#4 < b > c# < a4 |"
                    "a b > c# d e f# | g4 f#4 e4 | f#4 < a4 > c#4 | d2. |"},
           {"harm", "(minuet) G D G A A A7 D:1 A7:2 D"},
           {"drums", "k:x........... a:....o...o..."}}},
         {"B1", 8, 0,
          {{"lead", "o5 l8 d4 < g f# g4 | > e4 < g f# g4 | > d4 c4 < b4 | a g f# g a4 |"
                    "d e f# g a b | > c4 < b4 a4 | b > d < g4 f#4 | g2. |"},
           {"harm", "(minuet) G C G D D Am G:2 D:1 G"},
           {"drums", "k:x........... a:....o...o..."}}},
         {"A2", 8, 0,
          {{"lead2", "=A.lead"}, {"harm", "=A"}, {"bass", "(root4) G G C G C G D D"}, {"pad", "(pad) G G C G C G D D"},
           {"drums", "c:x! k:x........... h:..x.x...x.x. a:....x...x..."}}},
         {"A21", 8, 0,
          {{"lead2", "=A1.lead"}, {"harm", "=A1"}, {"bass", "(root4) G G C G C G D G"}, {"pad", "(pad) G G C G C G D G"},
           {"drums", "k:x........... h:..x.x...x.x. a:....x...x..."}}},
         {"B2", 8, 0,
          {{"lead2", "=B.lead"}, {"lead", "=B^-12"}, {"harm", "=B"}, {"bass", "(root4) G D G A A A7 D:1 A7:2 D"},
           {"pad", "(pad) G D G A A A7 D:1 A7:2 D"}, {"drums", "k:x.....x..... h:..x.x...x.x. a:....x...x..."}}},
         {"B21", 8, 0,
          {{"lead2", "=B1.lead"}, {"lead", "=B1^-12"}, {"harm", "=B1"}, {"bass", "(root4) G C G D D Am G:2 D:1 G"},
           {"pad", "(pad) G C G D D Am G:2 D:1 G"}, {"drums", "k:x.....x..... h:..x.x...x.x. a:....x...x..."}}},
         {"E", 2, 0,
          {{"lead2", "o5 l4 d < b g | g2. |"}, {"lead", "o4 l4 {g b} {d g} {< b > d} | {< g b > d g}2. |"},
           {"bass", "o2 l4 g d < b | g2. |"}, {"pad", "(pad) G G"}, {"drums", "c:x...........x! k:x...x...x...x!"}}},
     },
     "A A1 B B1 A2 A21 B2 B21 E", 4},

    // 4: Für Elise (L. van Beethoven, Bagatelle WoO 59), three rounds: piano,
    // then flute, then strings over a light beat.
    {"Fur Elise", 120, 3, 8,
     {{"lead", piano, 0, 110, centre}, {"lead2", flute, 1, 100, 70}, {"lead3", strings, 2, 96, 50},
      {"glock", glockenspiel, 3, 70, 84}, {"bass", finger_bass, 4, 100, centre}, {"pad", strings, 5, 52, 40},
      {"drums", drums, drum_channel, 84, centre}},
     {{"hold", "o2 q7 0/4."}},
     {
         {"I", 1, 0, {{"lead", "r4 o5 l16 e d# |"}}},
         {"A", 8, 0,
          {{"lead", "o5 l16 e d# e < b > d c | < a8 r c e a | b8 r e g# b | > c8 r < e > e d# |"
                    "e d# e < b > d c | < a8 r c e a | b8 r e > c < b | a8 r8 > e d# |"},
           {"pad", "(pad) - Am E Am - Am E Am"}}},
         {"A1", 8, 0,
          {{"lead", "o5 l16 e d# e < b > d c | < a8 r c e a | b8 r e g# b | > c8 r < e > e d# |"
                    "e d# e < b > d c | < a8 r c e a | b8 r e > c < b | a8 r b > c d |"},
           {"pad", "(pad) - Am E Am - Am E Am"}}},
         {"X", 8, 0,
          {{"lead", "o5 l16 e8. < g > f e | d8. < f > e d | c8. < e > d c | < b8 r e > e r |"
                    "r e > e r r < d# | e r r d# e d# | e d# e d# e d# | e8 r8 e d# |"},
           {"pad", "(pad) C G Am E E E E E"}}},
         {"A2", 8, 0,
          {{"lead2", "=A.lead"}, {"bass", "(hold) - Am E Am - Am E Am"}, {"drums", "k:x..... h:..o.o."}}},
         {"A21", 8, 0,
          {{"lead2", "=A1.lead"}, {"bass", "=A2"}, {"drums", "k:x..... h:..o.o."}}},
         {"X2", 8, 0,
          {{"lead2", "=X.lead"}, {"bass", "(hold) C G Am E E E E E"}, {"pad", "=X"},
           {"drums", "k:x.....x..... s:......o..... h:..o.o...o.o."}}},
         {"A3", 8, 0,
          {{"lead3", "=A.lead"}, {"glock", "=A.lead^12"}, {"bass", "=A2"}, {"pad", "=A"},
           {"drums", "c:x! k:x.....x..... s:......x..... h:x.x.x.x.x.x."}}},
         {"A31", 8, 0,
          {{"lead3", "=A1.lead"}, {"glock", "=A1.lead^12"}, {"bass", "=A2"}, {"pad", "=A1"},
           {"drums", "k:x.....x..... s:......x..... h:x.x.x.x.x.x."}}},
         {"X3", 8, 0,
          {{"lead3", "=X.lead"}, {"lead", "=X"}, {"bass", "=X2"}, {"pad", "=X"},
           {"drums", "k:x.....x..... s:......x..... h:x.x.x.x.x.x."}}},
         {"E", 2, 0,
          {{"lead", "o4 l16 a8 r c e a | {a > c e a}4. |"}, {"lead3", "o4 l8 r4. | {c e a}4. |"},
           {"bass", "o2 l8 a4. | a4. |"}, {"drums", "c:......x! k:x.....x!"}}},
     },
     "I A A1 X A1 A2 A21 X2 A21 A3 A31 X3 A31 E", 0.5},

    // 5: Canon in D (J. Pachelbel): the ground bass and the rising voices
    // entering one after another, each taking up the line of the one before.
    {"Canon in D", 76, 4, 4,
     {{"v1", flute, 0, 96, 80}, {"v2", clarinet, 1, 96, 48}, {"v3", strings, 2, 92, 64},
      {"harp", harpsichord, 3, 74, 96}, {"bass", finger_bass, 4, 100, centre}, {"pad", strings, 5, 50, 30},
      {"drums", drums, drum_channel, 76, centre}},
     {},
     {
         {"L", 4, 0,
          {{"v1", "o5 l4 f# e d c# < b a b > c# | d c# < b a g f# g e |"},
           {"v2", "o4 l8 d f# a g f# d f# e d < b > d a g b a g | f# d e c# d f# a > c# | d < b > c# < a b g a a |"},
           {"v3", "o5 l16 a8 f# g a8 f# g a < a b > c# d e f# g | f#8 d e f#8 < f# g a b a g a f# g a |"
                  "g8 b a g8 f# e f# e d e f# g a b | g8 b a b8 > c# d < a b > c# d e f# g a |"},
           {"bass", "o3 l4 q7 d < a b f# g d g a > | d < a b f# g d g a > |"},
           {"pad", "(pad) D:1 A:1 Bm:1 F#m:1 G:1 D:1 G:1 A:1 D:1 A:1 Bm:1 F#m:1 G:1 D:1 G:1 A:1"},
           {"harp", "(arp16) D:1 A:1 Bm:1 F#m:1 G:1 D:1 G:1 A:1 D:1 A:1 Bm:1 F#m:1 G:1 D:1 G:1 A:1"}}},
         {"C0", 4, 0, {{"bass", "=L"}, {"pad", "=L"}}},
         {"C1", 4, 0, {{"bass", "=L"}, {"pad", "=L"}, {"v1", "=L"}}},
         {"C2", 4, 0, {{"bass", "=L"}, {"pad", "=L"}, {"v1", "=L.v2^12"}, {"v2", "=L.v1^-12"}, {"drums", "r:x.......x.......x.......x......."}}},
         {"C3", 4, 0,
          {{"bass", "=L"}, {"pad", "=L"}, {"v1", "=L.v3"}, {"v2", "=L"}, {"v3", "=L.v1"},
           {"drums", "k:x.......x....... r:x.x.x.x.x.x.x.x."}}},
         {"C4", 4, 0,
          {{"bass", "=L"}, {"harp", "=L"}, {"v2", "=L.v3^-12"}, {"v3", "=L.v2^12"},
           {"drums", "k:x.......x....... s:....o.......o... r:x.x.x.x.x.x.x.x."}}},
         {"C5", 4, 0,
          {{"bass", "=L"}, {"harp", "=L"}, {"pad", "=L"}, {"v1", "=L.v1"}, {"v3", "=L.v3"},
           {"drums", "c:x! k:x.......x....... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"C6", 4, 0,
          {{"bass", "=L"}, {"harp", "=L"}, {"pad", "=L"}, {"v1", "=L.v3^12"}, {"v2", "=L.v2"}, {"v3", "=L.v1"},
           {"drums", "k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"E", 2, 0,
          {{"v1", "o5 l4 f# e d c# | d1 |"}, {"v2", "o4 l4 a g f# e | f#1 |"}, {"v3", "o4 l4 d < b > d e | {d a}1 |"},
           {"bass", "o3 l4 d < b g a | d1 |"}, {"pad", "(pad) D:1 Bm:1 G:1 A:1 D"}, {"drums", "c:................x! k:x.......x.......x!"}}},
     },
     "C0 C1 C2 C3 C4 C5 C6 E", 3},

    // 6: Gearwork (original): a driving tune in E minor.
    {"Gearwork", 132, 4, 4,
     {{"lead", clarinet, 0, 104, 56}, {"lead2", flute, 1, 100, 72}, {"harm", piano, 2, 78, 88},
      {"bass", finger_bass, 3, 108, centre}, {"pad", strings, 4, 56, 40}, {"drums", drums, drum_channel, 96, centre}},
     {},
     {
         {"I", 2, 0,
          {{"bass", "(root8) Em Em"}, {"drums", "k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"A", 8, 0,
          {{"lead", "k+1 o5 l8 e4 b4 a g f g | e4 g4 e d c d | f4 a4 f e d e | d#4 f4 b2 |"
                    "e4 b4 > e4 < b4 | > c4 < b a g4 e4 | a4 g f e4 d#4 | e2 r2 |"},
           {"harm", "(offbeat) Em C D B7 Em C Am:2 B7:2 Em"},
           {"bass", "(root8) Em C D B7 Em C Am:2 B7:2 Em"},
           {"drums", "k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"B", 8, 0,
          {{"lead", "k+1 o5 l8 g4. e c4 e4 | f4. d < a4 > d4 | d4. < b f4 b4 | > e2 g4 f4 |"
                    "e4. c < a4 > c4 | d4. < a f4 a4 | b4 > d4 g4 d4 | f4 d#4 < b2 |"},
           {"harm", "(arp16) C D Bm Em Am D G B7"},
           {"bass", "(octaves) C D Bm Em Am D G B7"},
           {"pad", "(pad) C D Bm Em Am D G B7"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.o."}}},
         {"A2", 8, 0,
          {{"lead2", "=A.lead"}, {"lead", "=A^-12"}, {"harm", "=A"}, {"bass", "=A"}, {"pad", "(pad) Em C D B7 Em C Am:2 B7:2 Em"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"B2", 8, 0,
          {{"lead2", "=B.lead"}, {"harm", "=B"}, {"bass", "=B"}, {"pad", "=B"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x.x. h:xxxxxxxxxxxxxxxx"}}},
         {"E", 2, 0,
          {{"lead", "o5 l8 e4 b4 > e4 r4 | < e1 |"}, {"lead2", "o5 l8 g4 b4 > e4 r4 | < b1 |"},
           {"bass", "o2 l8 e e e e e e e e | e1 |"}, {"pad", "(pad) Em Em"},
           {"drums", "c:................x! k:x...x...x...x...x! s:........x.x.xxxx"}}},
     },
     "I A A B A2 B2 A E", 0.5},

    // 7: Lantern Boats (original): a gentle tune in 6/8.
    {"Lantern Boats", 96, 6, 8,
     {{"lead", flute, 0, 100, 70}, {"lead2", clarinet, 1, 100, 50}, {"harm", piano, 2, 80, 84},
      {"bass", finger_bass, 3, 96, centre}, {"pad", strings, 4, 54, 40}, {"drums", drums, drum_channel, 74, centre}},
     {{"roll", "o3 q8 v62 l8 1 5 8 9 8 5"}, {"sway", "o2 q6 0/4. 5/4."}},
     {
         {"I", 2, 0, {{"harm", "(roll) F F"}, {"bass", "(sway) F F"}}},
         {"A", 8, 0,
          {{"lead", "k-1 o5 l8 c4 < a f4 a | > d4 c < a4 f | b4 > d f4 d | c4. r4 < g |"
                    "a4 > c f4 e | e4 d c4 < a | b4 a g4 e | f2. |"},
           {"harm", "(roll) F Dm Bb C F Am Bb:1.5 C:1.5 F"},
           {"bass", "(sway) F Dm Bb C F Am Bb:1.5 C:1.5 F"},
           {"drums", "k:x........... r:x.....o....."}}},
         {"B", 8, 0,
          {{"lead", "k-1 o5 l8 d4 f a4 f | d4 < b > d4 f | c4 < a f4 a | g4. e4. |"
                    "f4 a > d4 < a | b4 a g4 d | f4 g a4 b | > c2. |"},
           {"lead2", "k-1 o4 l4. f a | f b | a f | e c | d f | d g | d e | f2. |"},
           {"harm", "(roll) Dm Bb F C Dm Gm Bb:1.5 C:1.5 F"},
           {"bass", "(sway) Dm Bb F C Dm Gm Bb:1.5 C:1.5 F"},
           {"pad", "(pad) Dm Bb F C Dm Gm Bb:1.5 C:1.5 F"},
           {"drums", "k:x........... s:......o..... r:x.x.x.x.x.x."}}},
         {"A2", 8, 0,
          {{"lead2", "=A.lead"}, {"lead", "=A^12"}, {"harm", "=A"}, {"bass", "=A"}, {"pad", "(pad) F Dm Bb C F Am Bb:1.5 C:1.5 F"},
           {"drums", "k:x........... s:......o..... r:x.x.x.x.x.x."}}},
         {"B2", 8, 0,
          {{"lead", "=B"}, {"lead2", "=B"}, {"harm", "=B"}, {"bass", "=B"}, {"pad", "=B"},
           {"drums", "c:x! k:x.....x..... s:......x..... r:x.x.x.x.x.x."}}},
         {"E", 2, 0,
          {{"lead", "o5 l8 c4 < a f4 a | f2. |"}, {"harm", "(roll) F:3 F:1.5 -:1.5"}, {"bass", "o2 f2. | f2. |"},
           {"pad", "(pad) F F"}, {"drums", "k:x........... r:x.....x.....x!"}}},
     },
     "I A B A2 B2 A E", 2.5},

    // 8: Bright Morning (original), the title tune: a fanfare in C major.
    {"Bright Morning", 140, 4, 4,
     {{"lead", flute, 0, 104, 66}, {"glock", glockenspiel, 1, 72, 90}, {"horn", horn, 2, 100, 44},
      {"harm", piano, 3, 78, 82}, {"bass", finger_bass, 4, 108, centre}, {"pad", strings, 5, 58, 36},
      {"drums", drums, drum_channel, 92, centre}},
     {},
     {
         {"I", 2, 0,
          {{"harm", "(block) C G"}, {"bass", "(root8) C G"},
           {"drums", "k:x...x...x...x... s:................x.x.x.x.xxxxXXXX h:x.x.x.x.x.x.x.x."}}},
         {"A", 8, 0,
          {{"lead", "o5 l8 c4 e g o6 c4 o5 g4 | o5 b4 g d g2 | o5 a4 > c < a e4 a4 | o5 f4 a g f4 e4 |"
                    "o5 e4 g > c e4 d4 | o6 c4 < a f a4 > c4 | o5 b4 > d c < b4 a4 | o5 g4 e4 c2 |"},
           {"harm", "(offbeat) C G Am F C F G C"},
           {"bass", "(octaves) C G Am F C F G C"},
           {"drums", "c:x! k:x...x...x...x... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"B", 8, 0,
          {{"lead", "o5 l8 d4. f a4 f4 | o5 g4. b > d4 < b4 | o5 e4. g b4 g4 | o5 a2 > c4 < a4 |"
                    "o5 f4. a > d4 < a4 | o5 g4 b4 > d4 f4 | o6 e4 d4 c4 < b4 | o6 c2. r4 |"},
           {"horn", "o4 l2 f a | g b | g b | a e | f a | g b | a g | g1 |"},
           {"harm", "(arp16) Dm G Em Am Dm G Fmaj7:2 G:2 C"},
           {"bass", "(rootfifth) Dm G Em Am Dm G Fmaj7:2 G:2 C"},
           {"pad", "(pad) Dm G Em Am Dm G Fmaj7:2 G:2 C"},
           {"drums", "k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"A2", 8, 0,
          {{"lead", "=A"}, {"glock", "=A.lead"}, {"horn", "=A.lead^-12"}, {"harm", "=A"}, {"bass", "=A"},
           {"pad", "(pad) C G Am F C F G C"}, {"drums", "c:x! k:x...x...x...x... s:....x.......x... h:x.x.x.x.x.x.x.x. a:....x.......x..."}}},
         {"B2", 8, 0,
          {{"lead", "=B"}, {"glock", "=B.lead"}, {"horn", "=B"}, {"harm", "=B"}, {"bass", "=B"}, {"pad", "=B"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x.x. h:x.x.x.x.x.x.x.x."}}},
         {"C", 4, 0,
          {{"lead", "o5 l2 e f | g a | g1 & | g1 |"}, {"glock", "o6 l4 c e g e | c f a f | e g > c < g | > c1 |"},
           {"horn", "o4 l2 c c | c f | d1 | e1 |"}, {"bass", "o2 l2 c f | e f | g1 | c1 |"}, {"pad", "(pad) C:2 F:2 C:2 F:2 G C"},
           {"drums", "c:x...............................x...............x! k:x.......x.......x.......x.......x.......x.......x...x...x! s:............................................xxxxX!"}}},
     },
     "I A B A2 B2 A2 C", 1.5},

    // 9: Night Express (original): a fast tune in A minor.
    {"Night Express", 150, 4, 4,
     {{"lead", flute, 0, 100, 70}, {"lead2", clarinet, 1, 104, 50}, {"harm", piano, 2, 76, 86},
      {"bass", finger_bass, 3, 110, centre}, {"pad", strings, 4, 56, 36}, {"drums", drums, drum_channel, 96, centre}},
     {},
     {
         {"I", 2, 0,
          {{"bass", "(octaves) Am Am"}, {"drums", "k:x...x...x...x... h:x.x.x.x.x.x.x.o."}}},
         {"A", 8, 0,
          {{"lead", "o5 l8 a e a b > c < b a e | o5 f a > c < a f a > c < a | o5 g b > d < b g4 d4 | o5 e g# b g# e2 |"
                    "o5 a4 > c4 < b a g# a | o5 f4 a4 g f e f | o5 d4 f4 e4 g#4 | o5 a2 r2 |"},
           {"harm", "(arp16) Am F G E Am F Dm:2 E:2 Am"},
           {"bass", "(octaves) Am F G E Am F Dm:2 E:2 Am"},
           {"drums", "k:x...x...x...x... s:....x.......x... h:x.x.x.x.x.x.x.o."}}},
         {"B", 8, 0,
          {{"lead", "o5 l4 e g > c < g | o5 d g b g | o5 c e a e | o4 b > e g e |"
                    "o5 f8 g8 a > c < a | o5 g8 a8 g e c | o5 d8 e8 f a d | o5 e2 g# b |"},
           {"harm", "(offbeat) C G Am Em F C Dm E"},
           {"bass", "(root8) C G Am Em F C Dm E"},
           {"pad", "(pad) C G Am Em F C Dm E"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"A2", 8, 0,
          {{"lead2", "=A.lead^-12"}, {"lead", "=A"}, {"harm", "=A"}, {"bass", "=A"}, {"pad", "(pad) Am F G E Am F Dm:2 E:2 Am"},
           {"drums", "c:x! k:x...x...x...x... s:....x.......x... h:xxxxxxxxxxxxxxxx"}}},
         {"B2", 8, 0,
          {{"lead2", "=B.lead"}, {"lead", "=B^12"}, {"harm", "=B"}, {"bass", "=B"}, {"pad", "=B"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x.xx h:x.x.x.x.x.x.x.x."}}},
         {"E", 2, 0,
          {{"lead", "o5 l8 a e a b > c < b a e | a1 |"}, {"lead2", "o4 l1 e | {c e a} |"}, {"bass", "o2 l8 a a a a a a a a | a1 |"},
           {"pad", "(pad) Am Am"}, {"drums", "c:................x! k:x...x...x...x...x! s:........x.x.xxxx"}}},
     },
     "I A A B A2 B2 A E", 0.5},
};
// clang-format on
