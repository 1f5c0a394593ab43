// The home page: the live readings, the alarms and the relays, refreshed by
// a small script that polls the system-summary applet data.
#include "web/pages/page_kit.h"

// The type is only named here, but it has to stay in the signature: the parameter types form the
// symbol that the dispatcher looks up.
class IniSection;

short getHtmlPage(AssocArray& query, REQ_OUTPUTS& out, REQ_INPUTS&, IniSection&) {
    // The id goes unescaped into a script string and into links. That works because IdOf returns
    // letters and digits only, or an empty string, which also makes Frame leave out the navigation
    // links.
    std::string id = pages::IdOf(query);
    // The page is sent without readings and the script fills it in. Each poll is scheduled only
    // once the last has finished, 2 seconds after an answer or 5 after an error, so requests do
    // not pile up. An HTML answer is taken as the end of the session and stops the polling. parse
    // turns "s1cur=72;r1st=On" into keys and values, and rows whose key is missing are left out.
    // Values are set through textContent, so markup in them is shown as text.
    std::string body =
        "<h2>Readings</h2><table id=\"sensors\"></table>"
        "<h2>Alarms</h2><p id=\"alarms\" class=\"ok\">...</p>"
        "<h2>Relays</h2><table id=\"relays\"></table>"
        "<p class=\"note\" id=\"status\">Reading the controller...</p>"
        "<script>\n"
        "var sid='" + id + "';\n"
        "function parse(t){var r={};t.split(';').forEach(function(i){var e=i.indexOf('=');"
        "if(e>0)r[i.substring(0,e)]=i.substring(e+1);});return r;}\n"
        // The applets pass the no-value markers on; shown as the panel shows them.
        "function val(t){var n=parseFloat(t);if(n===-1000001)return '';if(n===-1000000||n===-1000002)return 'Err';"
        "return t;}\n"
        "function cell(tr,text,id){var td=document.createElement('td');td.textContent=text;if(id)td.id=id;tr.appendChild(td);}\n"
        "function show(v){var s=document.getElementById('sensors');s.innerHTML='';\n"
        " for(var n=1;n<=4;n++){var k='s'+n+'cur';if(!(k in v))continue;var tr=document.createElement('tr');\n"
        "  cell(tr,'Sensor '+n);cell(tr,val(v[k]),k);var av=val(v['s'+n+'avg']);\n"
        "  cell(tr,av===''?'':'average '+av,k+'avg');s.appendChild(tr);}\n"
        " var a=document.getElementById('alarms');var al=(v['Alarms']||'').trim();\n"
        " a.textContent=al.length?al:'No alarms';a.className=al.length?'alarm':'ok';\n"
        " var r=document.getElementById('relays');r.innerHTML='';\n"
        " for(var n=1;n<=8;n++){var k='r'+n+'st';if(!(k in v))continue;var tr=document.createElement('tr');\n"
        "  cell(tr,'Relay '+n);cell(tr,v[k],k);cell(tr,v['r'+n+'sts']||'',k+'s');r.appendChild(tr);}}\n"
        "function poll(){var x=new XMLHttpRequest();x.open('GET','app_dd_SysSum.txt?SESSION_ID='+sid);\n"
        " x.onload=function(){var st=document.getElementById('status');\n"
        "  if(/^\\s*<html/i.test(x.responseText)){st.innerHTML='Your session has ended. <a href=\"htm_login.htm\">Log in</a>';return;}\n"
        "  show(parse(x.responseText));st.textContent='Updated '+new Date().toLocaleTimeString();setTimeout(poll,2000);};\n"
        " x.onerror=function(){document.getElementById('status').textContent='No answer from the controller';setTimeout(poll,5000);};\n"
        " x.send();}\n"
        "poll();\n"
        "</script>";
    // Reply gives 0 when memory is short, which loadDLL turns into its error page.
    return pages::Reply(out, pages::Frame("Controller", id, body));
}
