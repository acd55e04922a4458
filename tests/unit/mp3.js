// Reads the frame headers of an MP3 file: how many samples it holds, at which rate,
// whether it is mono; enough to know a clip's length without decoding it.
'use strict';

const BITRATES = { 1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160] };
const RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

/** The MPEG layer III frames of an MP3 file: { frames, samples, rate, mono, kbps }; throws on a broken stream. */
function mp3Frames(buf) {
  let at = 0;
  if (buf.toString('latin1', 0, 3) === 'ID3') at = 10 + ((buf[6] << 21) | (buf[7] << 14) | (buf[8] << 7) | buf[9]);
  const info = { frames: 0, samples: 0, rate: 0, mono: true, kbps: new Set() };
  while (at + 4 <= buf.length) {
    const h = buf.readUInt32BE(at);
    if ((h >>> 21) !== 0x7ff) throw new Error(`no frame header at byte ${at}`);
    const version = (h >>> 19) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    if (((h >>> 17) & 3) !== 1 || version === 1) throw new Error('not MPEG layer III');
    const kbps = BITRATES[version === 3 ? 1 : 2][(h >>> 12) & 15];
    const rate = RATES[version][(h >>> 10) & 3];
    const padding = (h >>> 9) & 1;
    const perFrame = version === 3 ? 1152 : 576;
    const size = Math.floor((perFrame / 8) * kbps * 1000 / rate) + padding;
    if (!kbps || !rate || size < 4) throw new Error(`bad frame header at byte ${at}`);
    info.frames += 1;
    info.samples += perFrame;
    info.rate = rate;
    info.kbps.add(kbps);
    if (((h >>> 6) & 3) !== 3) info.mono = false;
    at += size;
  }
  if (at !== buf.length) throw new Error('stream ends inside a frame');
  return info;
}

module.exports = { mp3Frames };
