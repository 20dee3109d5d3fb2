// A small chart of the live nodes over the whole run, with the instant shown
// marked. The curve is drawn once; each update redraws the marker only.

/// The chart on its canvas; `show` costs one copy of the chart's pixels.
export class LiveChart {
  constructor(canvas, run) {
    this.canvas = canvas;
    this.run = run;
    this.ctx = canvas.getContext("2d");
    this.curve = document.createElement("canvas");
    this.curve.width = canvas.width;
    this.curve.height = canvas.height;
    this.drawCurve();
  }

  x(t) { return (t / Math.max(1, this.run.end)) * (this.canvas.width - 1); }
  y(live) { return (this.canvas.height - 2) * (1 - live / Math.max(1, this.run.nbNodes)) + 1; }

  drawCurve() {
    const ctx = this.curve.getContext("2d");
    const { width, height } = this.curve;
    ctx.fillStyle = "#f6f6f6";
    ctx.fillRect(0, 0, width, height);
    ctx.strokeStyle = "#2a7";
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    for (let px = 0; px < width; px++) {
      const t = Math.round((px / (width - 1)) * this.run.end);
      const y = this.y(this.run.liveNodes(t));
      if (px === 0) ctx.moveTo(px, y); else ctx.lineTo(px, y);
    }
    ctx.stroke();
  }

  show(t) {
    const { ctx, canvas } = this;
    ctx.drawImage(this.curve, 0, 0);
    const x = Math.round(this.x(t)) + 0.5;
    ctx.strokeStyle = "#d00";
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(x, 0);
    ctx.lineTo(x, canvas.height);
    ctx.stroke();
  }

  /// The instant under a horizontal position of the chart.
  instantAt(px) { return Math.round((px / (this.canvas.width - 1)) * this.run.end); }
}
